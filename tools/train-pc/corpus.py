#!/usr/bin/python3
"""Sentences of English prose from installed Debian text packages (and from a few only
unpacked into this recipe's cache), one package at a time, so that training and held-out
text never share a source package.

A sentence is kept when, once quotes and brackets are dropped, it is made of ASCII
letters, apostrophes, hyphens inside words and the marks , . ? ! ; : only, ends with
. ? or !, and has 3 to 40 words. '!' counts as '.', ';' and ':' as ','.
"""

import glob
import gzip
import html.parser
import json
import os
import re
import subprocess
import sys

# Packages that are only downloaded and unpacked into this recipe's cache (install-deps
# keeps their text files alone): games whose data would bring hundreds of MB of images,
# and the FAQs of packages that would install services. Their files are their own by folder.
UNPACKED = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                        "nivra-train-pc", "packages")
WESNOTH_CAMPAIGNS = ["did", "dm", "dw", "ei", "httt", "l", "low", "nr", "sof", "sota", "sotbe", "thot", "trow",
                     "tsg", "ttb", "utbs"]
UNPACKED_PACKAGES = {
    **{f"wesnoth-1.16-{c}": [f"{UNPACKED}/wesnoth-1.16-{c}/usr/share/games/wesnoth/1.16/data/campaigns/**/*.cfg"]
       for c in WESNOTH_CAMPAIGNS},
    "endless-sky-data": [f"{UNPACKED}/endless-sky-data/usr/share/games/endless-sky/data/**/*.txt"],
    "freedroidrpg-data": [f"{UNPACKED}/freedroidrpg-data/usr/share/freedroidrpg/data/storyline/*/dialogs/*.lua"],
    "naev-data": [f"{UNPACKED}/naev-data/usr/share/naev/dat/**/*.lua"],
    "cataclysm-dda-data": [f"{UNPACKED}/cataclysm-dda-data/usr/share/games/cataclysm-dda/json/**/*.json"],
    "fetchmail": [f"{UNPACKED}/fetchmail/usr/share/doc/fetchmail/fetchmail-FAQ.html"],
    "cryptsetup": [f"{UNPACKED}/cryptsetup/usr/share/doc/cryptsetup/FAQ.md.gz"],
}

# package -> globs of its English text files
PACKAGES = {
    "fortunes": ["/usr/share/games/fortunes/*"],
    "dict-gcide": ["/usr/share/dictd/gcide.dict.dz"],
    "debian-reference-en": ["/usr/share/debian-reference/*.en.html"],
    "debian-handbook": ["/usr/share/doc/debian-handbook/html/en-US/*.html"],
    "jargon-text": ["/usr/share/doc/jargon-text/jargon.txt.gz"],
    "perl-doc": ["/usr/share/perl/*/pod/*.pod"],
    "python3-doc": ["/usr/share/doc/python3*/html/*.html", "/usr/share/doc/python3*/html/*/*.html"],
    "developers-reference": ["/usr/share/developers-reference/*.html"],
    "maint-guide": ["/usr/share/doc/maint-guide/html/*.en.html"],
    "debian-policy": ["/usr/share/doc/debian-policy/*.html"],
    "gnu-standards": ["/usr/share/doc/gnu-standards/*.html"],
    "dict-foldoc": ["/usr/share/dictd/foldoc.dict.dz"],
    "dict-devil": ["/usr/share/dictd/devil.dict.dz"],
    "git-doc": ["/usr/share/doc/git-doc/*.html", "/usr/share/doc/git-doc/*/*.html"],
    "postgresql-doc-15": ["/usr/share/doc/postgresql-doc-15/html/*.html"],
    "installation-guide-amd64": ["/usr/share/doc/installation-guide-amd64/en/*.html"],
    "apache2-doc": ["/usr/share/doc/apache2-doc/manual/en/*.html", "/usr/share/doc/apache2-doc/manual/en/*/*.html"],
    "linux-doc-6.1": ["/usr/share/doc/linux-doc-6.1/Documentation/**/*.rst.gz"],
    "python-django-doc": [f"/usr/share/doc/python-django-doc/html/{part}/**/*.html"
                          for part in ("intro", "topics", "howto", "faq", "ref", "internals", "misc", "releases")],
    "debian-kernel-handbook": ["/usr/share/doc/debian-kernel-handbook/kernel-handbook.html/*.html"],
    "bash-doc": ["/usr/share/doc/bash-doc/bashref.html"],
    "postfix-doc": ["/usr/share/doc/postfix/html/*.html"],
    "exim4-doc-html": ["/usr/share/doc/exim4-doc-html/spec_html/*.html"],
    "bind9-doc": ["/usr/share/doc/bind9-doc/arm/*.html"],
    "debian-edu-doc-en": ["/usr/share/doc/debian-edu-doc-en/*.html"],
    "gnucash-docs": ["/usr/share/doc/gnucash-docs/gnucash-guide-en/*.html",
                     "/usr/share/doc/gnucash-docs/gnucash-help-en/*.html"],
    "r-doc-html": ["/usr/share/R/doc/manual/*.html"],
    "rust-doc": [f"/usr/share/doc/rust-doc/html/{part}/**/*.html"
                 for part in ("book", "reference", "nomicon", "rust-by-example", "edition-guide", "embedded-book",
                              "rustc", "rustdoc")],
    "erlang-doc": ["/usr/share/doc/erlang-doc/*/doc/html/*.html", "/usr/share/doc/erlang-doc/lib/*/doc/html/*.html"],
    "python-pandas-doc": [f"/usr/share/doc/python-pandas-doc/html/{part}/**/*.html"
                          for part in ("user_guide", "getting_started", "development", "whatsnew")],
    "sqlite3-doc": ["/usr/share/doc/sqlite3/*.html"],
    "llvm-15-doc": ["/usr/share/doc/llvm-15-doc/html/*.html", "/usr/share/doc/llvm-15-doc/html/tutorial/**/*.html"],
    "lilypond-doc-html": [f"/usr/share/doc/lilypond/html/Documentation/{part}/*.html"
                          for part in ("learning", "notation", "usage", "essay", "extending", "contributor",
                                       "music-glossary", "changes", "web")],
    "python-sqlalchemy-doc": [f"/usr/share/doc/python-sqlalchemy-doc/html/{part}/**/*.html"
                              for part in ("orm", "core", "dialects", "faq", "tutorial", "changelog")],
    "python-scipy-doc": ["/usr/share/doc/python-scipy-doc/html/tutorial/**/*.html",
                         "/usr/share/doc/python-scipy-doc/html/dev/**/*.html"],
    "sphinx-doc": ["/usr/share/doc/sphinx-doc/html/**/*.html"],
    "clang-15-doc": ["/usr/share/doc/clang-15/html/**/*.html"],
    "python-flask-doc": ["/usr/share/doc/python-flask-doc/html/**/*.html"],
    "haskell98-report": ["/usr/share/doc/haskell98-report/html/**/*.html"],
    "octave-doc": ["/usr/share/doc/octave/octave.html/*.html"],
    "zsh-doc": ["/usr/share/doc/zsh-common/html/*.html"],
    "gnome-user-docs": ["/usr/share/help/C/*/*.page"],
    **UNPACKED_PACKAGES,
    "debian-faq": ["/usr/share/doc/debian/FAQ/debian-faq.en.txt.gz"],
    "debian-history": ["/usr/share/doc/debian-history/docs/*.en.html",
                       "/usr/share/doc/debian-history/social-contract.txt.gz",
                       "/usr/share/doc/debian-history/constitution.txt.gz"],
}
HELDOUT_PACKAGES = ["debian-faq", "debian-history"]
# Every other package trains, in the table's order (the order of the training text).
TRAIN_PACKAGES = [p for p in PACKAGES if p not in HELDOUT_PACKAGES]

_WORD = re.compile(r"^[A-Za-z]+(?:['-][A-Za-z]+)*'?$")
_SPLIT = re.compile(r"(?<=[.?!])\s+(?=[A-Z])")
_DROP = str.maketrans({c: " " for c in "\"()[]{}`*_"})
# Pod's formatting codes (C<code>, L<text|link>, E<gt>), innermost first.
_POD_CODE = re.compile(r"[A-Z]<([^<>]*)>")


class _Text(html.parser.HTMLParser):
    SKIP = {"script", "style", "pre", "code", "tt", "kbd", "samp", "screen"}
    BLOCK = {"p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "dt", "dd", "br", "tr", "title"}

    def __init__(self):
        super().__init__()
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIP:
            self.skip += 1
        if tag in self.BLOCK:
            self.parts.append("\n\n")

    def handle_endtag(self, tag):
        if tag in self.SKIP and self.skip:
            self.skip -= 1
        if tag in self.BLOCK:
            self.parts.append("\n\n")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def _read(path):
    raw = gzip.open(path, "rb").read() if path.endswith((".gz", ".dz")) else open(path, "rb").read()
    text = raw.decode("utf-8", errors="replace")
    if path.endswith((".html", ".htm", ".page")):
        parser = _Text()
        parser.feed(text)
        text = "".join(parser.parts)
    return text


def _pod(text):
    for block in re.split(r"\n\s*\n", text):
        if not block.strip() or block[0].isspace():
            continue  # verbatim code
        if block.startswith("="):
            command, _, block = block.partition(" ")
            if not command.startswith("=head"):
                continue
        while _POD_CODE.search(block):
            block = _POD_CODE.sub(lambda m: m.group(1).split("|")[0], block)
        yield " ".join(block.split())


# The games' translatable strings: a scenario's dialogue and story lines, a conversation's
# backquoted text, a Lua script's _"..." or _([[...]]), the JSON dialogue and descriptions.
_CFG_STRING = re.compile(r'\b(message|story)\s*=\s*_\s*"((?:[^"]|"")*)"')
_BACKQUOTED = re.compile(r"`([^`]*)`")
_LUA_STRING = re.compile(r'\b_\s*\(?\s*(?:"((?:[^"\\]|\\.)*)"|\[(=*)\[(.*?)\]\2\])', re.S)
_JSON_KEYS = {"dynamic_line", "text", "description"}
# Placeholders and stage directions ("{player}", "[Lie]"): their brackets are dropped with
# the quotes, which would leave the placeholder's name as a word of the sentence.
_PLACEHOLDER = re.compile(r"\{[^{}]*\}|\[[^\[\]]*\]")
_TYPOGRAPHIC = str.maketrans({"\u2019": "'", "\u2018": "'", "\u201c": '"', "\u201d": '"'})


def _line(text):
    """A game string as a paragraph: placeholders made unreadable and the quotes of its
    dialogue dropped before the sentence split, which only splits a mark followed by a
    space."""
    text = _PLACEHOLDER.sub(" <> ", text.translate(_TYPOGRAPHIC))
    return " ".join(text.translate(_DROP).split())


def _json_strings(value, key=None):
    if isinstance(value, dict):
        for k, v in value.items():
            yield from _json_strings(v, k)
    elif isinstance(value, list):
        for v in value:
            yield from _json_strings(v, key)
    elif isinstance(value, str) and key in _JSON_KEYS:
        yield value


def _game_strings(path, text):
    if path.endswith(".cfg"):
        return (m.group(2).replace('""', '"') for m in _CFG_STRING.finditer(text))
    if path.endswith(".lua"):
        return ((m.group(3) if m.group(1) is None else m.group(1).replace('\\"', '"').replace("\\n", " "))
                for m in _LUA_STRING.finditer(text))
    if path.endswith(".json"):
        try:
            return _json_strings(json.loads(text))
        except ValueError:
            return []
    return (m.group(1) for m in _BACKQUOTED.finditer(text))


def _paragraphs(path, text):
    if path.startswith(UNPACKED + "/") and path.endswith((".cfg", ".lua", ".json", ".txt")):
        for string in _game_strings(path, text):
            yield _line(string)
        return
    if path.endswith(".pod"):
        yield from _pod(text)
        return
    if "/games/fortunes/" in path:
        for entry in re.split(r"^%$", text, flags=re.M):
            lines = [ln for ln in entry.splitlines() if not ln.strip().startswith("--")]
            yield " ".join(lines)
        return
    for block in re.split(r"\n\s*\n", text):
        yield " ".join(block.split())


def clean_sentence(sentence):
    """(words, marks, cases) of a kept sentence, or None. words are lower case."""
    sentence = " ".join(sentence.translate(_DROP).split())
    if not sentence or sentence[-1] not in ".?!":
        return None
    words, marks, cases = [], [], []
    for raw in sentence.split():
        mark = "O"
        while raw and raw[-1] in ",.?!;:":
            c = raw[-1]
            mark = {"!": ".", ";": ",", ":": ","}.get(c, c) if mark == "O" else mark
            raw = raw[:-1]
        if not _WORD.match(raw):
            return None
        words.append(raw.lower())
        marks.append(mark)
        cases.append("U" if raw[0].isupper() else "O")
    if not 3 <= len(words) <= 40 or marks[-1] not in ".?" or cases[0] != "U":
        return None
    # A '.' or '?' inside the sentence is a real sentence end the splitter missed only
    # when a capital follows; before a lower-case word it is an abbreviation ("cf.",
    # "Icel."), and labelling it a sentence end would teach wrong stops.
    for i in range(len(words) - 1):
        if marks[i] in ".?" and cases[i + 1] != "U":
            return None
    return words, marks, cases


def _owners(package):
    """The package and those it depends on directly (python3-doc holds no text of its
    own: its version's package does)."""
    depends = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", package], capture_output=True,
                             text=True).stdout
    return {package} | {alt.split()[0] for dep in depends.split(",") for alt in dep.split("|") if alt.split()}


def package_files(package):
    """The files of the package's globs that the package itself installed: packages
    share folders (every fortune package writes to the same one), and text of one
    package counted as another's would break the split. An unpacked package's files are
    those in its own folder of the cache."""
    paths = []
    for pattern in PACKAGES[package]:
        # Hidden files are left out, but not for the hidden cache folder the unpacked ones sit in.
        paths += [p for p in sorted(glob.glob(pattern, recursive=True))
                  if not p.endswith((".dat", ".u8")) and "/." not in p.removeprefix(UNPACKED)
                  and "/_modules/" not in p]
    if package in UNPACKED_PACKAGES:
        return [p for p in paths if p.startswith(f"{UNPACKED}/{package}/")]
    owners, owned = _owners(package), set()
    for i in range(0, len(paths), 500):
        found = subprocess.run(["dpkg-query", "-S", *paths[i: i + 500]], capture_output=True, text=True).stdout
        for line in found.splitlines():
            names, _, path = line.partition(": ")
            if owners & {n.strip() for n in names.split(",")}:
                owned.add(path)
    return [p for p in paths if p in owned]


def package_sentences(package):
    seen = set()
    for path in package_files(package):
        try:
            text = _read(path)
        except (OSError, EOFError):
            continue
        for paragraph in _paragraphs(path, text):
            for sentence in _SPLIT.split(paragraph):
                kept = clean_sentence(sentence)
                if kept is None:
                    continue
                key = " ".join(kept[0])
                if key in seen:
                    continue
                seen.add(key)
                yield kept


def unpacked_members(package):
    """The tar wildcards of an unpacked package's files that its globs read (a tar wildcard
    matches "/" too), for install-deps to keep."""
    folder = f"{UNPACKED}/{package}"
    return ["*" + pattern[len(folder):].replace("**/", "") for pattern in UNPACKED_PACKAGES[package]]


if __name__ == "__main__":
    if sys.argv[1:] == ["--unpacked"]:
        # install-deps: each unpacked package and the files it keeps of it.
        for name in sorted(UNPACKED_PACKAGES):
            print(name, *unpacked_members(name))
        sys.exit(0)
    for name in sys.argv[1:] or PACKAGES:
        print(name, sum(1 for _ in package_sentences(name)))
