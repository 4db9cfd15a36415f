"""The command-line rules of the tools, for the Python scripts: --help prints
the script's description (its docstring) on standard output, exit 0; a refused
argument is one line "NAME: what" on standard error, exit 2, before the script
builds, starts or writes anything."""

import argparse
import os
import sys


class Parser(argparse.ArgumentParser):
    def __init__(self, doc, **options):
        super().__init__(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter, allow_abbrev=False,
                         **options)

    def parse_args(self, args=None, namespace=None):
        # An unknown option is the problem to name, even when a required argument is missing too.
        words = sys.argv[1:] if args is None else args
        for word in words:
            if word == "--":
                break
            if word.startswith("-") and len(word) > 1 and word.split("=", 1)[0] not in self._option_string_actions:
                self.error("unknown option %s" % word)
        return super().parse_args(args, namespace)

    def error(self, message):
        sys.stderr.write("%s: %s\n" % (os.path.basename(sys.argv[0]), message))
        sys.exit(2)


def whole(low, high=10**9):
    """A whole number from low to high, in plain decimal."""
    def check(text):
        if not text.isdigit() or not low <= int(text) <= high:
            raise argparse.ArgumentTypeError("%r is not a whole number from %d to %d" % (text, low, high))
        return int(text)
    return check
