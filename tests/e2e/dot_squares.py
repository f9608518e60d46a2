"""Checks that every dot of a readout is a whole square of device pixels, all
of one size on one pitch.

Usage: dot_squares.py RAW_RGB WIDTH HEIGHT DOT PITCH MIN_LIT

RAW_RGB is a crop holding one readout with a little of the window around it,
as 8-bit RGB triples. The readout's black inside is found in it; there, every
dot must be a square of DOT device pixels of one colour, lit or unlit, on a
grid of PITCH, 24 cells of 6 columns by 7 rows of them, and at least MIN_LIT lit.
"""
import sys

path = sys.argv[1]
width, height, side, pitch, min_lit = map(int, sys.argv[2:7])
data = open(path, "rb").read()
if len(data) != width * height * 3:
    sys.exit("%s holds %d bytes, not %d x %d pixels" % (path, len(data), width, height))

ON, OFF, BACK = (255, 255, 0), (0, 51, 0), (0, 0, 0)


def pixel(x, y):
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


# The inside of the frame: the black rectangle that holds the dots. Neither the
# window around it nor the frame is black.
black = [(x, y) for y in range(height) for x in range(width) if pixel(x, y) == BACK]
if not black:
    sys.exit("no readout in the crop")
left, right = min(p[0] for p in black), max(p[0] for p in black)
top, bottom = min(p[1] for p in black), max(p[1] for p in black)
inside = lambda px, py: left <= px <= right and top <= py <= bottom

seen = set()
failures = []
dots = {ON: [], OFF: []}
for y in range(top, bottom + 1):
    for x in range(left, right + 1):
        colour = pixel(x, y)
        if colour == BACK or (x, y) in seen:
            continue
        # The component of non-background pixels from its top-left corner.
        stack, block = [(x, y)], set()
        while stack:
            px, py = stack.pop()
            if (px, py) in block or not inside(px, py) or pixel(px, py) == BACK:
                continue
            block.add((px, py))
            stack.extend([(px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)])
        seen |= block
        square = {(x + dx, y + dy) for dx in range(side) for dy in range(side)}
        colours = {pixel(px, py) for px, py in block}
        if block != square or len(colours) != 1 or colour not in dots:
            xs = [p[0] for p in block]
            ys = [p[1] for p in block]
            failures.append("at (%d, %d): %d x %d pixels of %s" % (
                x, y, max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, sorted(colours)[:3]))
            continue
        dots[colour].append((x, y))

lit, unlit = dots[ON], dots[OFF]
everything = lit + unlit
origin = (min((d[0] for d in everything), default=0), min((d[1] for d in everything), default=0))
off_grid = [d for d in everything if (d[0] - origin[0]) % pitch or (d[1] - origin[1]) % pitch]
print("%d lit and %d unlit dots of %d x %d device pixels on a pitch of %d" % (
    len(lit), len(unlit), side, side, pitch))
for message in failures[:10]:
    print("not a square dot " + message, file=sys.stderr)
if off_grid:
    print("%d dots off the %d-pixel grid, first at %s" % (len(off_grid), pitch, off_grid[0]),
          file=sys.stderr)
# 24 cells of 6 columns, 7 rows: every dot of the row, lit or not, is whole.
complete = len(everything) == 24 * 6 * 7
if not complete:
    print("%d dots, not the row's 1008" % len(everything), file=sys.stderr)
if len(lit) < min_lit:
    print("%d lit dots, fewer than %d: the readout shows no text" % (len(lit), min_lit),
          file=sys.stderr)
sys.exit(1 if failures or off_grid or not complete or len(lit) < min_lit else 0)
