#!/usr/bin/env python3
"""Draws what a terminal shows for a program's output as an SVG picture.

Reads the bytes a terminal got (UTF-8 text, carriage returns, line feeds, bells
and SGR escape sequences: colours, bold, reverse video) on standard input and
writes the screen as SVG on standard output, one cell a character and two for
a wide (East Asian) one, as a terminal lays them out.

    ansi_to_svg.py [--prompt 'COMMAND'] < typescript > screen.svg
"""
import argparse
import html
import re
import sys
import unicodedata

# A dark terminal's palette (xterm's), normal and bright.
PALETTE = ["#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
           "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"]
BACKGROUND = "#1e1e1e"
FOREGROUND = "#d0d0d0"
CELL_WIDTH = 8.4
LINE_HEIGHT = 18
FONT_SIZE = 14
MARGIN = 12


def width_of(character):
    return 2 if unicodedata.east_asian_width(character) in "WF" else 1


class Style:
    def __init__(self):
        self.foreground = None
        self.background = None
        self.bold = False
        self.reverse = False

    def copy(self):
        other = Style()
        other.__dict__.update(self.__dict__)
        return other

    def apply(self, codes):
        codes = codes or [0]
        for code in codes:
            if code == 0:
                self.__init__()
            elif code == 1:
                self.bold = True
            elif code == 7:
                self.reverse = True
            elif code == 22:
                self.bold = False
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.foreground = code - 30
            elif code == 39:
                self.foreground = None
            elif 40 <= code <= 47:
                self.background = code - 40
            elif code == 49:
                self.background = None
            elif 90 <= code <= 97:
                self.foreground = code - 90 + 8
            elif 100 <= code <= 107:
                self.background = code - 100 + 8

    def colours(self):
        foreground = FOREGROUND if self.foreground is None else PALETTE[self.foreground]
        if self.bold and self.foreground is not None and self.foreground < 8:
            foreground = PALETTE[self.foreground + 8]
        background = None if self.background is None else PALETTE[self.background]
        if self.reverse:
            foreground, background = background or BACKGROUND, foreground
        return foreground, background

    def key(self):
        return self.colours() + (self.bold,)


def screen_of(text):
    """The screen as rows of (character, width, style) cells."""
    rows = [[]]
    column = 0
    style = Style()
    for piece in re.split(r"(\x1b\[[0-9;?]*[A-Za-z])", text):
        if piece.startswith("\x1b["):
            if piece.endswith("m"):
                style.apply([int(c) for c in piece[2:-1].split(";") if c])
            elif piece.endswith("K"):  # erase to the end of the line
                del rows[-1][column:]
            continue
        for character in piece:
            if character == "\n":
                rows.append([])
                column = 0
            elif character == "\r":
                column = 0
            elif character == "\x07" or unicodedata.category(character) == "Cc":
                continue
            else:
                cell = (character, width_of(character), style.copy())
                row = rows[-1]
                if column < len(row):
                    row[column] = cell
                else:
                    row.append(cell)
                column += 1
    while rows and not rows[-1]:
        rows.pop()
    return rows


def svg_of(rows):
    columns = max([sum(cell[1] for cell in row) for row in rows] + [80])
    width = MARGIN * 2 + columns * CELL_WIDTH
    height = MARGIN * 2 + len(rows) * LINE_HEIGHT
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height}" '
           f'viewBox="0 0 {width:.0f} {height}">',
           f'<rect width="100%" height="100%" rx="6" fill="{BACKGROUND}"/>',
           f'<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="{FONT_SIZE}" '
           'xml:space="preserve">']
    for number, row in enumerate(rows):
        top = MARGIN + number * LINE_HEIGHT
        baseline = top + LINE_HEIGHT - 5
        # Runs of one style; a wide character is a run of its own, so that it
        # fills its two cells whatever the font.
        runs = []
        at = 0
        for character, cells, style in row:
            key = style.key()
            if runs and runs[-1][2] == key and cells == 1 and runs[-1][4]:
                runs[-1][1] += character
                runs[-1][3] += 1
            else:
                runs.append([at, character, key, cells, cells == 1])
            at += cells
        # Backgrounds first, a rectangle for each stretch of one colour.
        stretches = []
        for start, _, (_, background, _), cells, _ in runs:
            if stretches and stretches[-1][2] == background and stretches[-1][1] == start:
                stretches[-1][1] += cells
            else:
                stretches.append([start, start + cells, background])
        for start, end, background in stretches:
            if background:
                out.append(f'<rect x="{MARGIN + start * CELL_WIDTH:.1f}" y="{top}" '
                           f'width="{(end - start) * CELL_WIDTH:.1f}" height="{LINE_HEIGHT}" '
                           f'fill="{background}"/>')
        for start, text, (foreground, background, bold), cells, _ in runs:
            x = MARGIN + start * CELL_WIDTH
            if text.strip():
                weight = ' font-weight="bold"' if bold else ""
                out.append(f'<text x="{x:.1f}" y="{baseline}" fill="{foreground}"{weight} '
                           f'textLength="{cells * CELL_WIDTH:.1f}" lengthAdjust="spacingAndGlyphs">'
                           f'{html.escape(text)}</text>')
    out += ["</g>", "</svg>"]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prompt", help="a command line shown first, after '$ '")
    arguments = parser.parse_args()
    text = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    if arguments.prompt:
        text = f"\x1b[1;32m$\x1b[0m {arguments.prompt}\r\n" + text
    sys.stdout.write(svg_of(screen_of(text)))


if __name__ == "__main__":
    main()
