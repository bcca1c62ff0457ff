# Renders R help pages as text for the documentation: for each Rd file
# given, a form feed, the topic's name and title on a line each, then the
# page as R's help shows it (tools::Rd2txt).
for (file in commandArgs(trailingOnly = TRUE)) {
  rd <- tools::parse_Rd(file)
  text <- capture.output(tools::Rd2txt(rd, out = "", options = list(underline_titles = FALSE, width = 80)))
  # The title is the page's first lines, up to a blank one; the metadata
  # gives it unwrapped.
  body <- text[-seq_len(match("", text))]
  cat("\f", tools:::.Rd_get_metadata(rd, "name"), "\n", tools:::.Rd_get_metadata(rd, "title"), "\n",
      paste(body, collapse = "\n"), "\n", sep = "")
}
