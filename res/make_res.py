#!/usr/bin/python3
"""Draws the program's pictures and writes them as Windows icon, cursor and
bitmap files. The outputs are committed; run this only to change them.
The banner text is rendered by ImageMagick's convert."""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # subsamples per pixel edge


def render(size, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)), last on top."""
    w, h = size
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    fx = x + (sx + 0.5) / SS
                    fy = y + (sy + 0.5) / SS
                    col = None
                    for inside, c in reversed(layers):
                        if inside(fx, fy):
                            col = c
                            break
                    if col:
                        a = col[3] / 255.0
                        acc[0] += col[0] * a
                        acc[1] += col[1] * a
                        acc[2] += col[2] * a
                        acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        px.append(row)
    return px


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, rx, ry, w):
    def f(x, y):
        d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
        return abs(d ** 0.5 - 1.0) * min(rx, ry) <= w / 2
    return f


def polygon(pts):
    def f(x, y):
        inside = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside
    return f


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def dib(px, cursor_hotspot=None):
    """BITMAPINFOHEADER + 32-bit XOR image + AND mask, bottom-up."""
    h = len(px)
    w = len(px[0])
    hdr = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''
    for row in reversed(px):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    stride = ((w + 31) // 32) * 4
    mask = b''
    for row in reversed(px):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return hdr + xor + mask


def write_icon(path, images, kind=1, hotspot=(0, 0)):
    """kind 1: icon, 2: cursor (planes/bitcount hold the hot spot)."""
    blobs = [dib(px) for px in images]
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for px, blob in zip(images, blobs):
        w, h = len(px[0]), len(px)
        a, b = (hotspot if kind == 2 else (1, 32))
        out += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, a, b, len(blob), offset)
        offset += len(blob)
    with open(path, 'wb') as f:
        f.write(out + b''.join(blobs))


def app_icon(n):
    s = n / 32.0
    blue = (36, 96, 190, 255)
    light = (150, 200, 255, 255)
    layers = [
        (circle(15 * s, 15 * s, 13 * s), (20, 50, 120, 255)),
        (circle(15 * s, 15 * s, 12 * s), blue),
        (both(circle(15 * s, 15 * s, 12 * s), ring(15 * s, 15 * s, 5 * s, 12 * s, 1.4 * s)), light),
        (both(circle(15 * s, 15 * s, 12 * s), rect(3 * s, 14.3 * s, 27 * s, 15.7 * s)), light),
        (both(circle(15 * s, 15 * s, 12 * s), rect(14.3 * s, 3 * s, 15.7 * s, 27 * s)), light),
        # the transfer arrow
        (polygon([(19 * s, 14 * s), (27 * s, 14 * s), (27 * s, 22 * s), (31 * s, 22 * s),
                  (23 * s, 31 * s), (15 * s, 22 * s), (19 * s, 22 * s)]), (20, 90, 20, 255)),
        (polygon([(20 * s, 15 * s), (26 * s, 15 * s), (26 * s, 23 * s), (29 * s, 23 * s),
                  (23 * s, 29.5 * s), (17 * s, 23 * s), (20 * s, 23 * s)]), (70, 200, 60, 255)),
    ]
    return render((n, n), layers)


def folder():
    edge = (150, 110, 20, 255)
    return render((16, 16), [
        (polygon([(1, 3), (6, 3), (8, 5), (15, 5), (15, 14), (1, 14)]), edge),
        (polygon([(2, 4), (5.6, 4), (7.6, 6), (14, 6), (14, 13), (2, 13)]), (250, 210, 80, 255)),
        (rect(2, 7, 14, 8), (255, 240, 170, 255)),
    ])


def document():
    edge = (110, 110, 110, 255)
    layers = [
        (polygon([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)]), edge),
        (polygon([(4, 2), (9.5, 2), (12, 4.5), (12, 14), (4, 14)]), (255, 255, 255, 255)),
        (polygon([(9, 1), (13, 5), (9, 5)]), edge),
        (polygon([(9.8, 2.3), (11.7, 4.2), (9.8, 4.2)]), (220, 220, 220, 255)),
    ]
    for y in (6, 8, 10, 12):
        layers.append((rect(5, y, 11, y + 1), (150, 160, 190, 255)))
    return render((16, 16), layers)


def busy_cursor():
    # An hourglass with a small globe: the program is talking to the server.
    frame = (30, 30, 30, 255)
    glass = (235, 240, 250, 255)
    sand = (220, 170, 40, 255)
    return render((32, 32), [
        (rect(6, 2, 22, 5), frame),
        (rect(6, 27, 22, 30), frame),
        (polygon([(8, 5), (20, 5), (20, 8), (15.2, 16), (20, 24), (20, 27), (8, 27), (8, 24), (12.8, 16), (8, 8)]),
         frame),
        (polygon([(9, 5.5), (19, 5.5), (19, 8), (14.3, 16), (19, 24), (19, 26.5), (9, 26.5), (9, 24),
                  (13.7, 16), (9, 8)]), glass),
        (polygon([(10.5, 9), (17.5, 9), (14, 14)]), sand),
        (polygon([(14, 19), (18.5, 26), (9.5, 26)]), sand),
        (circle(25, 24, 6.5), (20, 50, 120, 255)),
        (circle(25, 24, 5.5), (36, 96, 190, 255)),
        (both(circle(25, 24, 5.5), ring(25, 24, 2.4, 5.5, 1.0)), (150, 200, 255, 255)),
        (both(circle(25, 24, 5.5), rect(19, 23.5, 31, 24.5)), (150, 200, 255, 255)),
    ])


def banner():
    out = os.path.join(HERE, 'banner.bmp')
    subprocess.run(['convert', '-size', '600x62', 'gradient:#17367a-#6b9be0', '-rotate', '-90',
                    '-resize', '600x62!',
                    '-font', 'DejaVu-Sans-Bold', '-pointsize', '30', '-fill', '#0c1d44',
                    '-annotate', '+16+41', 'ZEL QD FTP', '-fill', 'white', '-annotate', '+14+39', 'ZEL QD FTP',
                    '-font', 'DejaVu-Sans', '-pointsize', '12', '-fill', '#e8f0ff',
                    '-annotate', '+220+26', 'two-pane FTP client',
                    '-annotate', '+220+44', 'click here to visit the web site',
                    '-type', 'TrueColor', 'BMP3:' + out], check=True)


def logo():
    """The about box's logo, 140 x 64, on the dialog's face colour."""
    out = os.path.join(HERE, 'logo.bmp')
    subprocess.run(['convert', '-size', '140x64', 'xc:#d4d0c8',
                    '-fill', '#17367a', '-draw', 'roundrectangle 4,6 135,57 10,10',
                    '-fill', '#6b9be0', '-draw', 'roundrectangle 7,9 132,54 8,8',
                    '-font', 'DejaVu-Sans-Bold', '-pointsize', '26', '-fill', '#0c1d44',
                    '-annotate', '+17+43', 'QD FTP', '-fill', 'white', '-annotate', '+15+41', 'QD FTP',
                    '-type', 'TrueColor', 'BMP3:' + out], check=True)


if __name__ == '__main__':
    write_icon(os.path.join(HERE, 'qdftp.ico'), [app_icon(32), app_icon(16)])
    write_icon(os.path.join(HERE, 'folder.ico'), [folder()])
    write_icon(os.path.join(HERE, 'document.ico'), [document()])
    # The busy cursor is shipped beside the program as "ftpres.dll".
    write_icon(os.path.join(HERE, 'ftpres.dll'), [busy_cursor()], kind=2, hotspot=(14, 16))
    banner()
    logo()
