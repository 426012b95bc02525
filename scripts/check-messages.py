#!/usr/bin/env python3
"""The message catalogue of the layers without Qt, checked against the sources.

Fails (exit 1, one line a fault) when
  - a string literal with Cyrillic letters in core/, model/, io/, analysis/,
    run/, batch/ or app/ is neither Msg's nor MsgKey's argument, nor marked
    on its line with `// msg: russian` on its first line or the line above (a
    text that must stay Russian, with the reason beside);
  - a text given to Msg or MsgKey has no entry in the English catalogue;
  - an entry of the catalogue is empty (unfinished) or still holds Cyrillic;
  - an entry is used by no source;
  - an English text's printf conversions differ from its Russian key's.

  check-messages.py [ROOT]          ROOT: the repository (default: this script's parent's parent)
  check-messages.py --list [ROOT]   prints every untranslated Cyrillic literal with its place

The window's texts (ui/, app/main.cpp) go through Qt's translations instead.
"""
import os
import re
import sys

LAYERS = ("core", "model", "io", "analysis", "run", "batch", "app", "python")
# The window's entry translates through Qt's tr().
SKIPPED = {os.path.join("app", "main.cpp")}
CATALOGUE = os.path.join("core", "src", "MessagesEn.inc")
EXCEPTION_MARK = "// msg: russian"
CYRILLIC = re.compile("[\u0400-\u04ff]")
# printf's conversions: flags, width, precision, length, conversion.
CONVERSION = re.compile(r"%(?:%|[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn])")

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "?": "?",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}


def decode(body):
    """The text of an ordinary literal's body (the bytes between the quotes)."""
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif e in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]).group(0) != "0":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES[e])
            i += 2
    return "".join(out)


def tokens(text):
    """(kind, value, line) of a C++ source: 'str' (decoded text), 'id', 'punct';
    comments and character literals dropped, adjacent string literals joined."""
    out = []
    i = 0
    line = 1
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c.isspace():
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            line += text.count("\n", i, j)
            i = j + 2
        else:
            m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                value = text[i + m.end():end]
                start_line = line
                line += value.count("\n")
                add_string(out, value, start_line)
                i = end + len(m.group(1)) + 2
                continue
            m = re.match(r'(?:u8|u|U|L)?"', text[i:])
            if m:
                j = i + m.end()
                while text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                add_string(out, decode(text[i + m.end():j]), line)
                i = j + 1
                continue
            m = re.match(r"(?:u8|u|U|L)?'", text[i:])
            if m and not (i > 0 and (text[i - 1].isalnum())):
                j = i + m.end()
                while text[j] != "'":
                    j += 2 if text[j] == "\\" else 1
                i = j + 1
                continue
            m = re.match(r"[A-Za-z_]\w*", text[i:])
            if m:
                out.append(("id", m.group(0), line))
                i += m.end()
                continue
            m = re.match(r"\d[\w.']*", text[i:])
            if m:
                i += m.end()
                continue
            out.append(("punct", c, line))
            i += 1
    return out


def add_string(out, value, line):
    if out and out[-1][0] == "str":
        out[-1] = ("str", out[-1][1] + value, out[-1][2])
    else:
        out.append(("str", value, line))


def enclosing_call(toks, k):
    """The name of the call whose parentheses hold token k, or None."""
    depth = 0
    for j in range(k - 1, 0, -1):
        t = toks[j][1]
        if t in (")", "]", "}"):
            depth += 1
        elif t in ("(", "[", "{"):
            if depth == 0:
                return toks[j - 1][1] if t == "(" and toks[j - 1][0] == "id" else None
            depth -= 1
    return None


def sources(root):
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".inc")):
                    path = os.path.join(folder, name)
                    rel = os.path.relpath(path, root)
                    if rel not in SKIPPED and rel != CATALOGUE:
                        yield rel, path


def read_catalogue(path):
    """[(russian, english, line)] of the catalogue's {"...", "..."} pairs."""
    toks = tokens(open(path, encoding="utf-8").read())
    entries = []
    for k in range(len(toks) - 4):
        t = toks[k:k + 5]
        if (t[0] == ("punct", "{", t[0][2]) and t[1][0] == "str" and t[2][1] == ","
                and t[3][0] == "str" and t[4][1] == "}"):
            entries.append((t[1][1], t[3][1], t[1][2]))
    return entries


def conversions(text):
    return [c for c in CONVERSION.findall(text) if c != "%%"]


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = []
    used = {}
    for rel, path in sources(root):
        text = open(path, encoding="utf-8").read()
        lines = text.split("\n")
        toks = tokens(text)
        for k, (kind, value, line) in enumerate(toks):
            if kind != "str":
                continue
            wrapped = (k >= 2 and toks[k - 1][1] == "(" and toks[k - 2][1] in ("Msg", "MsgKey")
                       or toks[k - 1][1] == "," and enclosing_call(toks, k) == "MsgIn")
            if wrapped:
                used.setdefault(value, f"{rel}:{line}")
            elif CYRILLIC.search(value) and not any(EXCEPTION_MARK in lines[i] for i in (line - 2, line - 1)
                                                     if i >= 0):
                faults.append(f"{rel}:{line}: a Russian text outside Msg: {value!r}")
    if listing:
        print("\n".join(faults))
        return 0
    catalogue = read_catalogue(os.path.join(root, CATALOGUE))
    english = {}
    for russian, translation, line in catalogue:
        where = f"{CATALOGUE}:{line}"
        if russian in english:
            faults.append(f"{where}: a second entry for {russian!r}")
        english[russian] = translation
        if translation.strip() == "":
            faults.append(f"{where}: unfinished (no English) for {russian!r}")
        elif CYRILLIC.search(translation):
            faults.append(f"{where}: Cyrillic left in the English of {russian!r}")
        if conversions(russian) != conversions(translation):
            faults.append(f"{where}: printf conversions {conversions(translation)} differ from "
                          f"the Russian's {conversions(russian)} in {russian!r}")
        if russian not in used:
            faults.append(f"{where}: used by no source: {russian!r}")
    for russian, where in sorted(used.items(), key=lambda kv: kv[1]):
        if russian not in english:
            faults.append(f"{where}: no English in {CATALOGUE} for {russian!r}")
    for fault in faults:
        print(fault)
    print(f"check-messages: {len(catalogue)} entries, {len(used)} texts in the sources, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
