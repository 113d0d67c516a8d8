#!/usr/bin/env python3
"""Writes the game's built-in maps (maps/map.dat .. map4.dat) from the text art
below, in the map file format the editor writes: 324 cell texts, one per line,
each line ended by CR LF.

Each map is drawn as its left half and middle column (14 characters a row);
the right half is the mirror image, with Player 2's start mirrored into
Player 1's, so neither side is favoured. Player 2 (keys on the left of the
keyboard) starts on the left, Player 1 (the arrow keys) on the right.

Run from anywhere: python3 tools/make_maps.py
"""
import os

WIDTH, HEIGHT, HALF = 27, 12, 14

# Art character -> (colour, glyph code). '.' is the empty cell.
TILES = {
    '2': (10, 2),    # Player 2, light green
    '1': (14, 1),    # Player 1, yellow
    '#': (7, 219),   # grey block wall
    'X': (4, 219),   # red block wall
    'H': (8, 219),   # dark block wall
    '=': (3, 205),   # cyan double line
    'I': (3, 186),   # cyan double bar
    '+': (11, 206),  # light cyan crossing
    'o': (6, 254),   # brown post
    '*': (13, 15),   # magenta sun
    '^': (2, 6),     # green tree
    'T': (10, 5),    # light green bush
    'v': (12, 4),    # light red diamond
    'f': (8, 178),   # Fake, dark grey: passes for a wall
    'g': (2, 178),   # Fake, green: thicket to hide in
    'b': (6, 177),   # Breakable, brown crate
    'c': (12, 177),  # Breakable, light red rampart
    '~': (1, 176),   # Water, blue
    'w': (9, 176),   # Water, light blue
    'p': (6, 178),   # Fake, brown: planks over the river
}

MIRRORED = {'1': '2', '2': '1'}

MAPS = {
    # An open arena: pillars, crates, two ponds and thickets in the corners.
    'map': [
        'gg............',
        'g##.......b...',
        '.#....~~......',
        '......~~..o...',
        '..b.......o..v',
        '2.b...........',
        '..b...........',
        '..b.......o..v',
        '......~~..o...',
        '.#....~~......',
        'g##.......b...',
        'gg............',
    ],
    # A maze of double-line walls with secret passages (dark Fakes) through it.
    'map2': [
        '..............',
        '.====.======..',
        '.I.........I..',
        '.I.=f==.==.I.=',
        '.I.Iw..b.I....',
        '2f.I.H.H.I.f.=',
        '.I.I.H.H.I.I..',
        '.I.Iw....f.I.=',
        '.I.===.===.I..',
        '.I.........I..',
        '.=====f=====..',
        '..............',
    ],
    # A river down the middle: two fords and a plank bridge cross it.
    'map3': [
        '^^......T..~ww',
        '^.......b.....',
        '.....gg....~ww',
        '.....gg....~ww',
        '..T........~ww',
        '2.....b....ppp',
        '......b....ppp',
        '..T........~ww',
        '.....gg....~ww',
        '.....gg....~ww',
        '^.......b.....',
        '^^......T..~ww',
    ],
    # Two fortresses of breakable ramparts with solid corners; shoot your way
    # out, across a moat round a centre post.
    'map4': [
        'gg............',
        'gXccccX.......',
        '.c....c...*...',
        '.c....c.......',
        '.c....c..bb.~~',
        '.c.2..c.....~+',
        '.c....c.....~+',
        '.c....c..bb.~~',
        '.c....c.......',
        '.c....c...*...',
        'gXccccX.......',
        'gg............',
    ],
}


def cell_text(colour, code):
    # The editor's number texts: a blank before the digits of each number.
    return ' %d- %d' % (colour, code)


def full_rows(half_rows):
    rows = []
    for half in half_rows:
        assert len(half) == HALF, half
        right = ''.join(MIRRORED.get(ch, ch) for ch in reversed(half[:-1]))
        rows.append(half + right)
    assert len(rows) == HEIGHT
    return rows


def map_bytes(rows):
    lines = []
    for row in rows:
        for ch in row:
            lines.append('0-0' if ch == '.' else cell_text(*TILES[ch]))
    assert len(lines) == WIDTH * HEIGHT
    return ''.join(line + '\r\n' for line in lines).encode('ascii')


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'maps')
    for name, half_rows in MAPS.items():
        rows = full_rows(half_rows)
        with open(os.path.join(out, name + '.dat'), 'wb') as f:
            f.write(map_bytes(rows))
        print(name)
        for row in rows:
            print('  ' + row)


if __name__ == '__main__':
    main()
