#!/usr/bin/env python3
"""Every internal link of the built HTML documentation leads somewhere.

    check_links.py HTML_DIR

Each href and src of every page that is not an absolute URL must name a
file of the build, and its #fragment, if any, an id on that page. Sphinx
with -n checks the references it resolves itself; this catches the rest (a
link written as a plain path, an image, a download). A link to another site
is refused too: the documentation is read offline, and the test machine has
no network to check it with.
"""
import html.parser
import pathlib
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name == "id" and value:
                self.ids.add(value)
            if name in ("href", "src") and value is not None:
                self.links.append((tag, value))


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    pages = {}
    for path in root.rglob("*.html"):
        page = Page()
        page.feed(path.read_text(encoding="utf-8"))
        pages[path] = page
    failures = []
    checked = 0
    for path, page in sorted(pages.items()):
        where = path.relative_to(root)
        for tag, link in page.links:
            parts = urllib.parse.urlsplit(link)
            if parts.scheme in ("http", "https", "ftp") or parts.netloc:
                failures.append(f"{where}: a link to another site: {link}")
                continue
            if parts.scheme in ("mailto", "data", "javascript"):
                continue
            target = path if not parts.path else (path.parent / urllib.parse.unquote(parts.path)).resolve()
            checked += 1
            if target.is_dir():
                target = target / "index.html"
            if not target.is_file():
                failures.append(f"{where}: {link} names no file of the build")
            elif parts.fragment and target.suffix == ".html":
                ids = pages[target].ids if target in pages else set()
                if urllib.parse.unquote(parts.fragment) not in ids:
                    failures.append(f"{where}: {link}: no #{parts.fragment} on {target.relative_to(root)}")
    for f in failures:
        print("links: " + f, file=sys.stderr)
    print(f"links: {checked} internal links on {len(pages)} pages, {len(failures)} broken")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
