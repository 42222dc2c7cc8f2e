#!/usr/bin/python3
"""The board's texts: every key the pages use is in the [Board] section of each shipped language
file, each file has the same keys, none is empty, and a translation keeps the English text's
placeholders (%1, %2 ...).

    board_texts_test.py SOURCE_FOLDER
"""

import glob
import os
import re
import sys

FILES = ["English.Ini", "Chinese.Ini", "ChineseF.Ini"]
# Capitalised words in the scripts that are no text keys: an HTTP method, a tag name, a word of
# a comment, the name a language is offered by before the texts arrive.
NOT_KEYS = {"POST", "SELECT", "Key", "English"}


def board_section(path):
    texts, inside = {}, False
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("["):
                inside = line == "[Board]"
            elif inside and "=" in line:
                key, text = line.split("=", 1)
                texts[key] = text
    return texts


def keys_used(board):
    used = set()
    for page in glob.glob(os.path.join(board, "*.html")):
        used |= set(re.findall(r'data-text[a-z-]*="([A-Za-z]+)"', open(page, encoding="utf-8").read()))
    for script in glob.glob(os.path.join(board, "*.js")):
        used |= set(re.findall(r'"([A-Z][A-Za-z]+)"', open(script, encoding="utf-8").read())) - NOT_KEYS
    return used


def main():
    source = sys.argv[1]
    sections = {name: board_section(os.path.join(source, "data", "Language", name)) for name in FILES}
    english = sections["English.Ini"]
    problems = ["English.Ini lacks [Board] %s, which the pages use" % key for key in sorted(keys_used(os.path.join(source, "board")) - set(english))]
    for name, texts in sections.items():
        problems += ["%s lacks [Board] %s" % (name, key) for key in sorted(set(english) - set(texts))]
        problems += ["%s has [Board] %s, which English.Ini lacks" % (name, key) for key in sorted(set(texts) - set(english))]
        problems += ["%s: [Board] %s is empty" % (name, key) for key, text in texts.items() if not text.strip()]
        problems += ["%s: [Board] %s has the placeholders %s, English %s" % (name, key, found, wanted)
                     for key, text in texts.items() if key in english
                     for found, wanted in [(sorted(re.findall(r"%\d", text)), sorted(re.findall(r"%\d", english[key])))]
                     if found != wanted]
    for problem in problems:
        print(problem)
    print("%d keys in [Board], %d problems" % (len(english), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
