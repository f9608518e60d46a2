"""Checks that every dot of a readout is a whole square of device pixels.

Usage: dot_squares.py RAW_RGB WIDTH HEIGHT SCALE

RAW_RGB is the readout, frame included, as 8-bit RGB triples. At SCALE, a dot
of the readout is a square of 2 * SCALE device pixels of one colour, on a grid
of 3 * SCALE, with the black background between dots.
"""
import sys

path, width, height, scale = sys.argv[1], *map(int, sys.argv[2:5])
data = open(path, "rb").read()
if len(data) != width * height * 3:
    sys.exit("%s holds %d bytes, not %d x %d pixels" % (path, len(data), width, height))

ON, OFF, BACK = (255, 255, 0), (0, 51, 0), (0, 0, 0)
side, pitch, frame = 2 * scale, 3 * scale, scale


def pixel(x, y):
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


seen = set()
failures = []
dots = {ON: [], OFF: []}
for y in range(frame, height - frame):
    for x in range(frame, width - frame):
        colour = pixel(x, y)
        if colour == BACK or (x, y) in seen:
            continue
        # The component of non-background pixels from its top-left corner.
        stack, block = [(x, y)], set()
        while stack:
            px, py = stack.pop()
            if (px, py) in block or not (frame <= px < width - frame and frame <= py < height - frame):
                continue
            if pixel(px, py) == BACK:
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
origin = min(lit + unlit, default=(0, 0))
off_grid = [d for d in lit + unlit if (d[0] - origin[0]) % pitch or (d[1] - origin[1]) % pitch]
print("%d lit and %d unlit dots of %d x %d device pixels" % (len(lit), len(unlit), side, side))
for message in failures[:10]:
    print("not a square dot " + message, file=sys.stderr)
if off_grid:
    print("%d dots off the %d-pixel grid, first at %s" % (len(off_grid), pitch, off_grid[0]),
          file=sys.stderr)
# 24 cells of 6 columns, 7 rows: every dot of the row, lit or not, is whole.
complete = len(lit) + len(unlit) == 24 * 6 * 7
if not complete:
    print("%d dots, not the row's 1008" % (len(lit) + len(unlit)), file=sys.stderr)
if len(lit) < 50:
    print("too few lit dots: the readout shows no text", file=sys.stderr)
sys.exit(1 if failures or off_grid or not complete or len(lit) < 50 else 0)
