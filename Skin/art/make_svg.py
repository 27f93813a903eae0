#!/usr/bin/env python3
"""Writes the SVG sources of the skin's images into svg/ (and svg/anim/).

The skin's look lives here: one palette and one drawing function per family of
images, so every state of a button shares its geometry and every image shares
the colours. render.sh runs this, then turns each SVG into a PNG (and an @2x
PNG) under ../images. Standard library only.

Each entry of IMAGES is (file stem, width, height, svg body); the stem is the
PNG's name without ".png".
"""

import math
import os
import sys

# --------------------------------------------------------------------------
# Palette
# --------------------------------------------------------------------------
P = {
    # graphite panels
    "face_top": "#3b4149",
    "face_bot": "#262a30",
    "face_hot_top": "#49515b",
    "face_hot_bot": "#2d3238",
    "face_push_top": "#1d2125",
    "face_push_bot": "#2b3036",
    "edge": "#0e1114",
    "edge_hot": "#66707b",
    "highlight": "#ffffff",
    "well": "#16191d",
    "well_ring": "#4a525c",
    "glyph": "#c3cad2",
    "glyph_dim": "#626b75",
    # accent: amber = open / speaking
    "amber_hi": "#ffd98a",
    "amber": "#ffb020",
    "amber_lo": "#c27800",
    "amber_ink": "#2b1b00",
    # always-on
    "green_hi": "#9af5bd",
    "green": "#34c46f",
    "green_lo": "#1b7f45",
    "green_ink": "#07271a",
    # disabled
    "red": "#e5483d",
    "red_dim": "#7d302b",
    # magic power badge
    "blue_hi": "#8cc8ff",
    "blue": "#3d8fe8",
    "blue_lo": "#1f5fae",
    "bolt": "#f4f9ff",
    # window background (used where an image carries its own backdrop)
    "win_bg": "#1c2024",
}


def svg(w, h, body, defs="", view=None):
    """An SVG document of w x h pixels; view is the drawing's own (width, height) when it differs."""
    vw, vh = view or (w, h)
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
        f'viewBox="0 0 {vw} {vh}">\n'
        f"<defs>{defs}</defs>\n{body}\n</svg>\n"
    )


def lin(id_, c1, c2, x2=0, y2=1):
    return (
        f'<linearGradient id="{id_}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
        f'<stop offset="0" stop-color="{c1}"/><stop offset="1" stop-color="{c2}"/>'
        f"</linearGradient>"
    )


def rad(id_, c1, c2, c3, cx=0.45, cy=0.38):
    return (
        f'<radialGradient id="{id_}" cx="{cx}" cy="{cy}" r="0.62">'
        f'<stop offset="0" stop-color="{c1}"/><stop offset="0.55" stop-color="{c2}"/>'
        f'<stop offset="1" stop-color="{c3}"/></radialGradient>'
    )


def blur(id_, sd):
    return (
        f'<filter id="{id_}" x="-50%" y="-50%" width="200%" height="200%">'
        f'<feGaussianBlur stdDeviation="{sd}"/></filter>'
    )


# --------------------------------------------------------------------------
# Shared pieces
# --------------------------------------------------------------------------
FACES = {
    # variant: (gradient top, gradient bottom, edge colour, top highlight opacity)
    "normal": (P["face_top"], P["face_bot"], P["edge"], 0.10),
    "hot": (P["face_hot_top"], P["face_hot_bot"], P["edge_hot"], 0.16),
    "pushed": (P["face_push_top"], P["face_push_bot"], P["edge"], 0.03),
}


def face(x, y, w, h, r, variant, gid="face"):
    top, bot, edge, hi = FACES[variant]
    defs = lin(gid, top, bot)
    body = (
        f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="url(#{gid})" '
        f'stroke="{edge}" stroke-width="1"/>'
        f'<rect x="{x + 1}" y="{y + 1}" width="{w - 2}" height="{h - 2}" rx="{r - 1}" '
        f'fill="none" stroke="{P["highlight"]}" stroke-opacity="{hi}" stroke-width="1"/>'
    )
    return defs, body


def mic_glyph(cx, cy, s, colour, grille):
    """Microphone: capsule, holder, stem and foot; s is the scale (1 = 64 px button)."""

    def X(v):
        return cx + v * s

    def Y(v):
        return cy + v * s

    sw = 2.4 * s
    caps = (
        f'<rect x="{X(-5.5)}" y="{Y(-15)}" width="{11 * s}" height="{19 * s}" rx="{5.5 * s}" '
        f'fill="{colour}"/>'
    )
    lines = "".join(
        f'<line x1="{X(-3)}" y1="{Y(v)}" x2="{X(3)}" y2="{Y(v)}" stroke="{grille}" '
        f'stroke-width="{1.1 * s}" stroke-linecap="round"/>'
        for v in (-10, -7, -4)
    )
    holder = (
        f'<path d="M{X(-10)},{Y(-3)} v{2 * s} a{10 * s},{10 * s} 0 0 0 {20 * s},0 v{-2 * s}" '
        f'fill="none" stroke="{colour}" stroke-width="{sw}" stroke-linecap="round"/>'
        f'<line x1="{X(0)}" y1="{Y(9)}" x2="{X(0)}" y2="{Y(14)}" stroke="{colour}" '
        f'stroke-width="{sw}" stroke-linecap="round"/>'
        f'<line x1="{X(-6)}" y1="{Y(14.5)}" x2="{X(6)}" y2="{Y(14.5)}" stroke="{colour}" '
        f'stroke-width="{sw}" stroke-linecap="round"/>'
    )
    return caps + lines + holder


def bolt_badge(cx, cy, r, gid="bolt"):
    defs = rad(gid, P["blue_hi"], P["blue"], P["blue_lo"])
    k = r / 8.0
    pts = [(1.5, -6), (-4, 1), (-0.3, 1), (-1.8, 6.2), (4.2, -1.2), (0.6, -1.2), (2.6, -6)]
    poly = " ".join(f"{cx + x * k:.2f},{cy + y * k:.2f}" for x, y in pts)
    body = (
        f'<circle cx="{cx}" cy="{cy}" r="{r + 1}" fill="{P["edge"]}" fill-opacity="0.85"/>'
        f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#{gid})"/>'
        f'<polygon points="{poly}" fill="{P["bolt"]}" stroke="{P["blue_lo"]}" '
        f'stroke-width="{0.5 * k}" stroke-linejoin="round"/>'
    )
    return defs, body


def lock_badge(cx, cy, r):
    k = r / 7.0
    body = (
        f'<circle cx="{cx}" cy="{cy}" r="{r + 1}" fill="{P["edge"]}" fill-opacity="0.85"/>'
        f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{P["green_lo"]}"/>'
        f'<path d="M{cx - 2.4 * k},{cy - 0.5 * k} v{-1.6 * k} a{2.4 * k},{2.4 * k} 0 0 1 '
        f'{4.8 * k},0 v{1.6 * k}" fill="none" stroke="{P["green_hi"]}" '
        f'stroke-width="{1.3 * k}"/>'
        f'<rect x="{cx - 3.6 * k}" y="{cy - 0.6 * k}" width="{7.2 * k}" height="{5.2 * k}" '
        f'rx="{1 * k}" fill="{P["green_hi"]}"/>'
    )
    return body


# --------------------------------------------------------------------------
# Microphone buttons: mic_<state><variant>.png, drawn on a 64 x 64 grid and
# rendered at MIC_SIZE, the size the button row's layout gives the button.
# --------------------------------------------------------------------------
MIC_SIZE = 52
MIC_STATES = {
    # stem: (lit colour set or None, always-on lock, disabled slash, magic badge)
    "mic_close": (None, False, False, False),
    "mic_open": ("amber", False, False, False),
    "mic_aon": ("green", True, False, False),
    "mic_close_dis": (None, False, True, False),
    "mic_close_magic": (None, False, False, True),
    "mic_open_magic": ("amber", False, False, True),
    "mic_aon_magic": ("green", True, False, True),
    "mic_close_magic_dis": (None, False, True, True),
}
VARIANTS = {"1": "normal", "0": "hot", "2": "pushed"}


def mic_button(state, variant):
    lit, lock, slash, magic = MIC_STATES[state]
    fdefs, fbody = face(2, 2, 60, 60, 11, variant)
    defs = fdefs
    if variant == "pushed":
        # pressed in: a shadow along the inner top edge
        fbody += (
            '<path d="M4,14 a10,10 0 0 1 10,-10 h36 a10,10 0 0 1 10,10" fill="none" '
            'stroke="#000000" stroke-opacity="0.55" stroke-width="2.5"/>'
        )
    dy = 1 if variant == "pushed" else 0
    cx, cy = 32, 32 + dy
    parts = []
    if lit:
        hi, mid, lo = P[lit + "_hi"], P[lit], P[lit + "_lo"]
        ink = P[lit + "_ink"]
        defs += rad("disc", hi, mid, lo) + blur("glow", 2.2)
        glow_op = 0.95 if variant == "hot" else 0.75
        parts.append(
            f'<circle cx="{cx}" cy="{cy}" r="22" fill="none" stroke="{mid}" '
            f'stroke-width="4" opacity="{glow_op}" filter="url(#glow)"/>'
        )
        parts.append(f'<circle cx="{cx}" cy="{cy}" r="21" fill="url(#disc)"/>')
        parts.append(
            f'<circle cx="{cx}" cy="{cy}" r="21" fill="none" stroke="{hi}" '
            f'stroke-width="1.2" stroke-opacity="0.9"/>'
        )
        parts.append(mic_glyph(cx, cy + 0.5, 0.95, ink, mid))
    else:
        ring = P["red_dim"] if slash else (P["edge_hot"] if variant == "hot" else P["well_ring"])
        defs += rad("well", "#262b31", P["well"], "#0f1215", 0.5, 0.3)
        parts.append(
            f'<circle cx="{cx}" cy="{cy}" r="21" fill="url(#well)" stroke="{ring}" '
            f'stroke-width="2"/>'
        )
        colour = P["glyph_dim"] if slash else P["glyph"]
        parts.append(mic_glyph(cx, cy + 0.5, 0.95, colour, P["well"]))
        if slash:
            parts.append(
                f'<line x1="{cx - 14}" y1="{cy + 14}" x2="{cx + 14}" y2="{cy - 14}" '
                f'stroke="{P["edge"]}" stroke-width="5.5" stroke-linecap="round"/>'
                f'<line x1="{cx - 14}" y1="{cy + 14}" x2="{cx + 14}" y2="{cy - 14}" '
                f'stroke="{P["red"]}" stroke-width="3" stroke-linecap="round"/>'
            )
    if lock:
        parts.append(lock_badge(12.5, 51.5 + dy, 7))
    if magic:
        bdefs, bbody = bolt_badge(51.5, 12.5 + dy, 8)
        defs += bdefs
        parts.append(bbody)
    return svg(MIC_SIZE, MIC_SIZE, fbody + "".join(parts), defs, view=(64, 64))


# --------------------------------------------------------------------------
# Window caption buttons (30 x 24): win_<kind><1 normal | 0 hot | 2 pushed>.png
# --------------------------------------------------------------------------
def win_glyph(kind, c):
    sw = 1.6
    if kind == "min":
        return f'<line x1="10" y1="16" x2="20" y2="16" stroke="{c}" stroke-width="{sw}" stroke-linecap="round"/>'
    if kind == "max":
        return f'<rect x="10" y="7" width="10" height="10" rx="1" fill="none" stroke="{c}" stroke-width="{sw}"/>'
    if kind == "restore":
        return (
            f'<path d="M12.5,7.5 h7.5 v7.5" fill="none" stroke="{c}" stroke-width="{sw}" '
            f'stroke-linejoin="round"/>'
            f'<rect x="9.5" y="10" width="8" height="8" rx="1" fill="none" stroke="{c}" stroke-width="{sw}"/>'
        )
    if kind == "close":
        return (
            f'<path d="M10.5,7.5 L19.5,16.5 M19.5,7.5 L10.5,16.5" stroke="{c}" '
            f'stroke-width="1.8" stroke-linecap="round"/>'
        )
    if kind == "menu":
        return "".join(
            f'<line x1="9.5" y1="{y}" x2="20.5" y2="{y}" stroke="{c}" stroke-width="{sw}" stroke-linecap="round"/>'
            for y in (8, 12, 16)
        )
    raise ValueError(kind)


def win_button(kind, variant):
    c = P["glyph"]
    back = ""
    if variant != "normal":
        if kind == "close":
            fill = "#d8453b" if variant == "hot" else "#a8322a"
            c = "#ffffff"
            back = f'<rect x="1" y="1" width="28" height="22" rx="4" fill="{fill}"/>'
        else:
            op = "0.13" if variant == "hot" else "0.05"
            back = (
                f'<rect x="1" y="1" width="28" height="22" rx="4" fill="#ffffff" fill-opacity="{op}" '
                f'stroke="#ffffff" stroke-opacity="0.10"/>'
            )
            if variant == "hot":
                c = "#ffffff"
    dy = 1 if variant == "pushed" else 0
    return svg(30, 24, back + f'<g transform="translate(0,{dy})">{win_glyph(kind, c)}</g>')


# --------------------------------------------------------------------------
# Check box and option indicators (16 x 16)
# --------------------------------------------------------------------------
def checkbox(on, mode):
    dis = mode == "dis"
    hover = mode == "hover"
    edge = P["amber"] if hover else ("#3b424a" if dis else "#6a747f")
    if on:
        fill_defs = lin("cb", P["amber_hi"] if not dis else "#6f6550", P["amber"] if not dis else "#5a5140")
        body = (
            f'<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="url(#cb)" '
            f'stroke="{P["amber_lo"] if not dis else "#3b424a"}"/>'
            f'<path d="M4.3,8.3 L7,11 L11.8,5.2" fill="none" '
            f'stroke="{P["amber_ink"] if not dis else "#2a2a2a"}" stroke-width="2" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
        )
        if hover:
            body = f'<rect x="0.5" y="0.5" width="15" height="15" rx="4" fill="none" stroke="{P["amber_hi"]}" stroke-opacity="0.55"/>' + body
        return svg(16, 16, body, fill_defs)
    defs = lin("cb", "#15181b" if not dis else "#1d2024", "#23272c" if not dis else "#1f2226")
    body = f'<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="url(#cb)" stroke="{edge}"/>'
    return svg(16, 16, body, defs)


def radio(on, mode):
    dis = mode == "dis"
    hover = mode == "hover"
    edge = P["amber"] if hover else ("#3b424a" if dis else "#6a747f")
    defs = lin("rb", "#15181b" if not dis else "#1d2024", "#23272c" if not dis else "#1f2226")
    body = f'<circle cx="8" cy="8" r="6.5" fill="url(#rb)" stroke="{edge}"/>'
    if on:
        defs += rad("dot", P["amber_hi"], P["amber"], P["amber_lo"]) if not dis else rad(
            "dot", "#7a7160", "#5a5140", "#4a4335"
        )
        if not dis:
            defs += blur("g", 1.0)
            body += f'<circle cx="8" cy="8" r="4" fill="{P["amber"]}" opacity="0.6" filter="url(#g)"/>'
        body += f'<circle cx="8" cy="8" r="3.6" fill="url(#dot)"/>'
    return svg(16, 16, body, defs)


# --------------------------------------------------------------------------
# Slider handles: vertical fader cap 30 x 16, horizontal 16 x 30
# --------------------------------------------------------------------------
def fader_cap(mode, horizontal):
    cols = {
        "normal": ("#79838e", "#3b4149", P["amber"]),
        "hover": ("#8f9aa6", "#454c55", P["amber_hi"]),
        "pressed": ("#5d6670", "#30353b", P["amber_hi"]),
        "dis": ("#4a5058", "#33383e", "#6a727b"),
    }
    top, bot, idx = cols[mode]
    w, h = 30, 16
    defs = lin("cap", top, bot)
    body = (
        f'<rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="3" fill="url(#cap)" stroke="{P["edge"]}"/>'
        f'<rect x="2" y="2" width="{w - 4}" height="{h - 4}" rx="2" fill="none" stroke="#ffffff" stroke-opacity="0.18"/>'
    )
    for y in (4.5, 11.5):
        body += (
            f'<line x1="5" y1="{y}" x2="{w - 5}" y2="{y}" stroke="#000000" stroke-opacity="0.28" stroke-width="1"/>'
        )
    if mode == "pressed":
        defs += blur("g", 1.2)
        body += f'<line x1="4" y1="8" x2="{w - 4}" y2="8" stroke="{idx}" stroke-width="3" opacity="0.7" filter="url(#g)"/>'
    body += f'<line x1="4" y1="8" x2="{w - 4}" y2="8" stroke="{idx}" stroke-width="2" stroke-linecap="round"/>'
    if horizontal:
        body = f'<g transform="translate(16,0) rotate(90)">{body}</g>'
        return svg(16, 30, body, defs.replace('x2="0" y2="1"', 'x2="1" y2="0"'))
    return svg(w, h, body, defs)


# --------------------------------------------------------------------------
# Arrows (12 x 12) for combo boxes, scroll bars and sub-menus
# --------------------------------------------------------------------------
def arrow(direction, colour):
    d = {
        "down": "M3,4.5 L6,7.5 L9,4.5",
        "up": "M3,7.5 L6,4.5 L9,7.5",
        "left": "M7.5,3 L4.5,6 L7.5,9",
        "right": "M4.5,3 L7.5,6 L4.5,9",
    }[direction]
    return svg(
        12, 12,
        f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="1.8" '
        f'stroke-linecap="round" stroke-linejoin="round"/>',
    )


# --------------------------------------------------------------------------
# Status LEDs (16 x 16) and small icons (16 x 16)
# --------------------------------------------------------------------------
def led(hi, mid, lo, glow):
    defs = rad("led", hi, mid, lo, 0.4, 0.35)
    body = ""
    if glow:
        defs += blur("g", 1.4)
        body += f'<circle cx="8" cy="8" r="5.5" fill="{mid}" opacity="0.8" filter="url(#g)"/>'
    body += (
        f'<circle cx="8" cy="8" r="5" fill="url(#led)" stroke="{P["edge"]}" stroke-width="1"/>'
        f'<ellipse cx="6.8" cy="6.2" rx="2" ry="1.3" fill="#ffffff" fill-opacity="0.45"/>'
    )
    return svg(16, 16, body, defs)


def icon(kind, c=None):
    c = c or P["glyph"]
    a = P["amber"]
    sw = 1.5
    s = f'stroke="{c}" stroke-width="{sw}" stroke-linecap="round" stroke-linejoin="round" fill="none"'
    if kind == "open":  # open folder
        body = (
            f'<path d="M2,12.5 v-9 a1,1 0 0 1 1,-1 h3.5 l1.5,1.8 h4.5 a1,1 0 0 1 1,1 v1.7" {s}/>'
            f'<path d="M2,13.5 l2.2,-6 h10.8 l-2.2,6 z" stroke="{a}" stroke-width="{sw}" '
            f'stroke-linejoin="round" fill="{a}" fill-opacity="0.25"/>'
        )
    elif kind == "save":  # disk
        body = (
            f'<path d="M2.5,2.5 h8.5 l2.5,2.5 v8.5 h-11 z" {s}/>'
            f'<rect x="5" y="2.5" width="5" height="3.5" fill="{c}"/>'
            f'<rect x="4.75" y="9" width="6.5" height="4.5" rx="0.5" stroke="{a}" stroke-width="{sw}" fill="none"/>'
        )
    elif kind == "load_group":  # arrow from the unit into the panel
        body = (
            f'<rect x="2" y="2" width="12" height="4" rx="1" {s}/>'
            f'<path d="M8,6.5 v7 M5,10.5 l3,3 l3,-3" stroke="{a}" stroke-width="{sw}" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>'
        )
    elif kind == "save_group":  # arrow from the panel into the unit
        body = (
            f'<rect x="2" y="2" width="12" height="4" rx="1" {s}/>'
            f'<path d="M8,14 v-7 M5,10 l3,-3 l3,3" stroke="{a}" stroke-width="{sw}" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>'
        )
    elif kind == "reconnect":  # a circle that ends in an arrow head
        r, end = 5.2, math.radians(-75)
        ex, ey = 8 + r * math.cos(end), 8 + r * math.sin(end)
        tx, ty = -math.sin(end), math.cos(end)  # direction of travel at the end
        nx, ny = -ty, tx
        tip = (ex + 2.8 * tx, ey + 2.8 * ty)
        b1 = (ex - 0.6 * tx + 2.6 * nx, ey - 0.6 * ty + 2.6 * ny)
        b2 = (ex - 0.6 * tx - 2.6 * nx, ey - 0.6 * ty - 2.6 * ny)
        body = (
            f'<path d="M{8 + r},8 A{r},{r} 0 1 1 {ex:.2f},{ey:.2f}" {s}/>'
            f'<polygon points="{tip[0]:.2f},{tip[1]:.2f} {b1[0]:.2f},{b1[1]:.2f} {b2[0]:.2f},{b2[1]:.2f}" '
            f'fill="{a}"/>'
        )
    elif kind == "disconnect":  # power switch
        body = (
            f'<path d="M5,4.2 a5.3,5.3 0 1 0 6,0" {s}/>'
            f'<line x1="8" y1="1.8" x2="8" y2="7.5" stroke="{P["red"]}" stroke-width="1.8" '
            f'stroke-linecap="round"/>'
        )
    elif kind == "bolt":
        pts = "9.5,1.5 3.5,9 7.3,9 6,14.5 12.5,6.5 8.7,6.5 10.8,1.5"
        body = f'<polygon points="{pts}" fill="{P["blue_hi"]}" stroke="{P["blue_lo"]}" stroke-width="0.8" stroke-linejoin="round"/>'
    elif kind == "mic":
        body = mic_glyph(8, 8.3, 0.42, c, P["well"])
    elif kind == "clock":
        body = (
            f'<circle cx="8" cy="8" r="6" {s}/>'
            f'<path d="M8,4.5 v3.5 l2.5,1.5" stroke="{a}" stroke-width="{sw}" stroke-linecap="round" '
            f'stroke-linejoin="round" fill="none"/>'
        )
    elif kind == "user":
        body = (
            f'<circle cx="8" cy="5.5" r="3" {s}/>'
            f'<path d="M2.5,14 a5.5,5 0 0 1 11,0" {s}/>'
        )
    elif kind == "lock":
        body = (
            f'<path d="M5,7 v-2 a3,3 0 0 1 6,0 v2" {s}/>'
            f'<rect x="3" y="7" width="10" height="7.5" rx="1.5" {s}/>'
            f'<line x1="8" y1="9.8" x2="8" y2="11.7" stroke="{a}" stroke-width="1.8" stroke-linecap="round"/>'
        )
    elif kind == "usb":  # the trident of the USB mark
        body = (
            f'<path d="M8,14 v-11.5 M8,11 l-4,-2.5 v-2 M8,9.5 l4,-2.5 v-1.5" {s}/>'
            f'<path d="M6.2,3.6 L8,1.2 L9.8,3.6 z" fill="{c}"/>'
            f'<circle cx="4" cy="5.6" r="1.3" fill="{a}"/>'
            f'<rect x="10.8" y="3.6" width="2.4" height="2.4" fill="{a}"/>'
            f'<circle cx="8" cy="14" r="1.4" fill="{c}"/>'
        )
    elif kind == "send":  # arrow into the unit
        body = (
            f'<path d="M2,8 h9 M7.5,4.5 l3.5,3.5 l-3.5,3.5" stroke="{a}" stroke-width="{sw}" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>'
            f'<line x1="14" y1="3" x2="14" y2="13" {s}/>'
        )
    elif kind == "menu_check":
        body = (
            f'<path d="M3.5,8.5 L6.5,11.5 L12.5,4.5" fill="none" stroke="{a}" stroke-width="2" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
        )
    else:
        raise ValueError(kind)
    return svg(16, 16, body)


# --------------------------------------------------------------------------
# Window icon "d12.png" (64 x 64) and the small caption logo (20 x 20)
# --------------------------------------------------------------------------
def small_mark(size):
    """The mark reduced to what stays readable at caption size: the lit disc and the microphone."""
    k = size / 20.0
    defs = rad("disc", P["amber_hi"], P["amber"], P["amber_lo"])
    body = (
        f'<circle cx="{10 * k}" cy="{10 * k}" r="{9.5 * k}" fill="{P["edge"]}"/>'
        f'<circle cx="{10 * k}" cy="{10 * k}" r="{8.8 * k}" fill="url(#disc)"/>'
    )
    body += mic_glyph(10 * k, 10.4 * k, 0.4 * k, P["amber_ink"], P["amber_ink"])
    return svg(size, size, body, defs)


def app_mark(size):
    k = size / 64.0
    defs = (
        lin("bg", "#3a4149", "#15181c")
        + rad("disc", P["amber_hi"], P["amber"], P["amber_lo"])
        + blur("glow", 2.0 * k)
    )
    body = (
        f'<rect x="{2 * k}" y="{2 * k}" width="{60 * k}" height="{60 * k}" rx="{13 * k}" '
        f'fill="url(#bg)" stroke="{P["edge"]}" stroke-width="{max(1, k)}"/>'
        f'<rect x="{3 * k}" y="{3 * k}" width="{58 * k}" height="{58 * k}" rx="{12 * k}" '
        f'fill="none" stroke="#ffffff" stroke-opacity="0.12" stroke-width="{max(1, k)}"/>'
    )
    # eight channel lamps around the disc, the first lit
    for i in range(8):
        ang = math.radians(-90 + i * 45)
        x = 32 * k + 24.5 * k * math.cos(ang)
        y = 32 * k + 24.5 * k * math.sin(ang)
        col = P["amber"] if i % 3 == 0 else "#59626c"
        body += f'<circle cx="{x:.2f}" cy="{y:.2f}" r="{2.6 * k:.2f}" fill="{col}"/>'
    body += (
        f'<circle cx="{32 * k}" cy="{32 * k}" r="{17.5 * k}" fill="{P["amber"]}" opacity="0.7" filter="url(#glow)"/>'
        f'<circle cx="{32 * k}" cy="{32 * k}" r="{17 * k}" fill="url(#disc)"/>'
    )
    body += mic_glyph(32 * k, 32.5 * k, 0.78 * k, P["amber_ink"], P["amber"])
    return svg(size, size, body, defs)


# --------------------------------------------------------------------------
# Login banner (360 x 96) and the login animation frames (360 x 72)
# --------------------------------------------------------------------------
BANNER_W, BANNER_H = 360, 96
ANIM_W, ANIM_H, ANIM_FRAMES = 360, 72, 20
BARS = 30


def bar_levels(frame):
    t = 2 * math.pi * frame / ANIM_FRAMES
    out = []
    for i in range(BARS):
        u = i / (BARS - 1)
        env = 0.35 + 0.65 * math.sin(math.pi * u) ** 1.5
        v = (
            0.55
            + 0.25 * math.sin(t + i * 0.55)
            + 0.15 * math.sin(2 * t - i * 0.9 + 1.3)
            + 0.08 * math.sin(3 * t + i * 1.7)
        )
        out.append(max(0.06, min(1.0, env * v)))
    return out


def anim_frame(frame):
    w, h = ANIM_W, ANIM_H
    defs = (
        lin("bar", P["amber_hi"], P["amber_lo"])
        + lin("refl", P["amber"], P["win_bg"])
        + lin("fade", P["win_bg"], P["win_bg"], 1, 0)
    )
    body = f'<rect width="{w}" height="{h}" fill="{P["win_bg"]}"/>'
    base = 50
    pitch = 10
    bw = 6
    x0 = (w - (BARS - 1) * pitch - bw) / 2
    for i, lv in enumerate(bar_levels(frame)):
        x = x0 + i * pitch
        bh = lv * 44
        body += (
            f'<rect x="{x:.1f}" y="{base - bh:.1f}" width="{bw}" height="{bh:.1f}" rx="1.5" fill="url(#bar)"/>'
            f'<rect x="{x:.1f}" y="{base + 3}" width="{bw}" height="{bh * 0.32:.1f}" rx="1.5" '
            f'fill="{P["amber"]}" fill-opacity="0.18"/>'
        )
        # peak marker just above each bar
        body += (
            f'<rect x="{x:.1f}" y="{base - bh - 4:.1f}" width="{bw}" height="1.6" fill="{P["amber_hi"]}" '
            f'fill-opacity="0.8"/>'
        )
    # baseline
    body += f'<line x1="{x0 - 6:.1f}" y1="{base + 1.5}" x2="{w - x0 + 6:.1f}" y2="{base + 1.5}" stroke="#4a525c" stroke-width="1"/>'
    return svg(w, h, body, defs)


def banner():
    w, h = BANNER_W, BANNER_H
    defs = lin("bg", "#2b3138", P["win_bg"]) + lin("line", P["amber"], "#000000", 1, 0)
    body = f'<rect width="{w}" height="{h}" fill="url(#bg)"/>'
    # faint fader slots on the right
    for i in range(10):
        x = 170 + i * 18
        lvl = 0.3 + 0.6 * abs(math.sin(i * 1.3 + 0.4))
        body += (
            f'<rect x="{x}" y="18" width="4" height="60" rx="2" fill="#12151a"/>'
            f'<rect x="{x - 5}" y="{18 + 60 * (1 - lvl) - 3:.1f}" width="14" height="7" rx="1.5" '
            f'fill="#5d6670" stroke="{P["edge"]}"/>'
            f'<line x1="{x - 3}" y1="{18 + 60 * (1 - lvl) + 0.5:.1f}" x2="{x + 7}" '
            f'y2="{18 + 60 * (1 - lvl) + 0.5:.1f}" stroke="{P["amber"]}" stroke-width="1.2"/>'
        )
    body += f'<rect x="0" y="{h - 2}" width="{w}" height="2" fill="url(#line)"/>'
    mark = app_mark(64)
    inner = mark[mark.index("<defs>"):mark.rindex("</svg>")]
    inner = inner.replace('id="', 'id="m').replace("url(#", "url(#m")
    body += f'<g transform="translate(40,16)">{inner}</g>'
    return svg(w, h, body, defs)


# --------------------------------------------------------------------------
# The list of images
# --------------------------------------------------------------------------
def images():
    out = []
    for state in MIC_STATES:
        for suffix, variant in VARIANTS.items():
            out.append((f"{state}{suffix}", mic_button(state, variant)))
    for kind in ("min", "max", "restore", "close", "menu"):
        for suffix, variant in VARIANTS.items():
            out.append((f"win_{kind}{suffix}", win_button(kind, variant)))
    for mode, tag in (("normal", ""), ("hover", "_hover"), ("dis", "_dis")):
        out.append((f"checkbox_off{tag}", checkbox(False, mode)))
        out.append((f"checkbox_on{tag}", checkbox(True, mode)))
        out.append((f"radio_off{tag}", radio(False, mode)))
        out.append((f"radio_on{tag}", radio(True, mode)))
    for mode, tag in (("normal", ""), ("hover", "_hover"), ("pressed", "_pressed"), ("dis", "_dis")):
        out.append((f"slider_handle_v{tag}", fader_cap(mode, False)))
        out.append((f"slider_handle_h{tag}", fader_cap(mode, True)))
    for d in ("up", "down", "left", "right"):
        out.append((f"arrow_{d}", arrow(d, P["glyph"])))
        out.append((f"arrow_{d}_dis", arrow(d, P["glyph_dim"])))
        out.append((f"arrow_{d}_hot", arrow(d, P["amber"])))
    out.append(("led_connected", led(P["green_hi"], P["green"], P["green_lo"], True)))
    out.append(("led_connecting", led(P["amber_hi"], P["amber"], P["amber_lo"], True)))
    out.append(("led_disconnected", led("#ff8a80", P["red"], "#7a1f19", False)))
    out.append(("led_off", led("#6a727b", "#3b4149", "#1c2024", False)))
    for kind in ("open", "save", "load_group", "save_group", "reconnect", "disconnect", "bolt", "mic", "clock", "menu_check", "user", "lock", "usb", "send"):
        out.append((f"icon_{kind}", icon(kind)))
    out.append(("d12", app_mark(64)))
    out.append(("logo_small", small_mark(20)))
    out.append(("login_banner", banner()))
    out.append(("login_anim_still", anim_frame(0)))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = os.path.join(here, "svg")
    anim_dir = os.path.join(out_dir, "anim")
    os.makedirs(anim_dir, exist_ok=True)
    for stem, text in images():
        with open(os.path.join(out_dir, stem + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)
    for i in range(ANIM_FRAMES):
        with open(os.path.join(anim_dir, f"login_anim_{i:02d}.svg"), "w", encoding="utf-8") as f:
            f.write(anim_frame(i))
    return 0


if __name__ == "__main__":
    sys.exit(main())
