# Sphinx configuration of vandrel's documentation: Markdown pages (MyST),
# the Python API from the installed package's docstrings, and reference
# pages made at build time from the R package's Rd files and the installed
# C++ headers (_ext/vandrel_reference.py). Built by scripts/suites/60-docs.sh
# with warnings as errors and every internal reference checked (-n -W).
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here / "_ext"))

project = "vandrel"
author = "the vandrel developers"
copyright = "2026, the vandrel developers"
# The one version: project(VERSION) in CMakeLists.txt.
release = version = re.search(r"^project\(vandrel\s+VERSION\s+([0-9.]+)",
                              (here.parent / "CMakeLists.txt").read_text(), re.M).group(1)

extensions = ["myst_parser", "sphinx.ext.autodoc", "vandrel_reference"]
source_suffix = {".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build", "man", "examples", "Thumbs.db", ".DS_Store"]

# Headings up to ### get anchors, so that pages link to sections as
# [text](page.md#a-section); an anchor that does not exist is a warning.
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence", "substitution"]
myst_substitutions = {"release": release}

# Every reference must resolve (with -n): a missing page, section, Python
# object or file is a warning, and -W makes it an error.
nitpicky = True
autodoc_member_order = "bysource"
autodoc_typehints = "description"

html_theme = "alabaster"
html_title = f"vandrel {release}"
html_static_path = []
# No "Powered by" links: the pages are read, and checked, offline.
html_show_sphinx = False
html_theme_options = {"show_powered_by": False}


def docstring_as_help(app, what, name, obj, options, lines):
    """The package's docstrings are plain text, written for help(): shown as they are."""
    if lines:
        lines[:] = ["::", ""] + ["    " + line for line in lines] + [""]


def setup(app):
    app.connect("autodoc-process-docstring", docstring_as_help)
