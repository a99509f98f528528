#!/usr/bin/env python3
"""Writes the built-in editor themes (resources/assets/themes/{light,dark}/*.veltotheme).

Each theme is a palette of sixteen colours in the usual base16 roles (base00 background ...
base07 brightest, base08-base0F accents); ROLES below maps the roles onto the editor, chrome and
element colours, the same way for every theme. Where a theme bears the name of a public colour
scheme, its palette is that scheme's published palette (sources and licences in
resources/assets/themes/README.md); "Yosemite" and "Writer" are palettes of our own.

Run it from the repository root after changing a palette:  python3 tools/themes/make-builtin-themes.py
"""

import json
import os
import sys

# base00 .. base0F
PALETTES = {
    # --- ours ---
    "Yosemite": ("light", "ffffff f4f5f7 d5e3f5 8a8f98 6a7079 333333 222222 111111 "
                          "c7372f b5651d 8a6d00 2f7d32 167d8c 0a63c9 7b45b5 8f5530"),
    "Writer": ("light", "fbf8f1 f2ede1 e5dcc6 978e80 6d665b 3a3530 2a2622 1a1714 "
                        "a8402f a4611f 846a12 4f7a2c 2f7a75 2c6394 7a4d8a 8a5a3c"),
    # --- published palettes ---
    "Solarized Light": ("light", "fdf6e3 eee8d5 93a1a1 93a1a1 657b83 586e75 073642 002b36 "
                                 "dc322f cb4b16 b58900 859900 2aa198 268bd2 6c71c4 d33682"),
    "Solarized Dark": ("dark", "002b36 073642 586e75 586e75 657b83 93a1a1 eee8d5 fdf6e3 "
                               "dc322f cb4b16 b58900 859900 2aa198 268bd2 6c71c4 d33682"),
    "silk-light": ("light", "e9f1ef ccd4d3 90b7b6 5c787b 4b5b5f 385156 0e3c46 d2faff "
                            "cf432e d27f46 cfad25 6ca38c 329ca2 39aac9 6e6582 865369"),
    "sakura": ("light", "feedf3 f8e2e7 e0ccd1 755f64 665055 564448 42383a 33292b "
               "df2d52 f6661e c29461 2e916d 1d8991 006e93 5e2180 ba0d35"),
    "rose-pine-dawn": ("light", "faf4ed fffaf3 dfdad9 9893a5 797593 575279 575279 575279 "
                                "b4637a d7827e ea9d34 286983 56949f 907aa9 d7827e 797593"),
    "horizon-light": ("light", "fdf0ed fadad1 f9cbbe bdb3b1 948c8a 403c3d 302c2d 201c1d "
                               "f7939b f6661e fbe0d9 94e1b0 dc3318 da103f 1d8991 e58c92"),
    "gruvbox-light-soft": ("light", "f2e5bc ebdbb2 d5c4a1 bdae93 665c54 504945 3c3836 282828 "
                                    "9d0006 af3a03 b57614 79740e 427b58 076678 8f3f71 d65d0e"),
    "gruvbox-light-medium": ("light", "fbf1c7 ebdbb2 d5c4a1 bdae93 665c54 504945 3c3836 282828 "
                                      "9d0006 af3a03 b57614 79740e 427b58 076678 8f3f71 d65d0e"),
    "gruvbox-light-hard": ("light", "f9f5d7 ebdbb2 d5c4a1 bdae93 665c54 504945 3c3836 282828 "
                                    "9d0006 af3a03 b57614 79740e 427b58 076678 8f3f71 d65d0e"),
    "base16-default-light": ("light", "f8f8f8 e8e8e8 d8d8d8 b8b8b8 585858 383838 282828 181818 "
                                      "ab4642 dc9656 f7ca88 a1b56c 86c1b9 7cafc2 ba8baf a16946"),
    "Tomorrow": ("dark", "1d1f21 282a2e 373b41 969896 b4b7b4 c5c8c6 e0e0e0 ffffff "
                         "cc6666 de935f f0c674 b5bd68 8abeb7 81a2be b294bb a3685a"),
    "Tomorrow Blue": ("dark", "002451 00346e 003f8e 7285b7 7285b7 ffffff ffffff ffffff "
                              "ff9da4 ffc58f ffeead d1f1a9 99ffff bbdaff ebbbff ffc58f"),
    "Monokai": ("dark", "272822 383830 49483e 75715e a59f85 f8f8f2 f5f4f1 f9f8f5 "
                        "f92672 fd971f f4bf75 a6e22e a1efe4 66d9ef ae81ff cc6633"),
    "base16-default-dark": ("dark", "181818 282828 383838 585858 b8b8b8 d8d8d8 e8e8e8 f8f8f8 "
                                    "ab4642 dc9656 f7ca88 a1b56c 86c1b9 7cafc2 ba8baf a16946"),
    "base16-mocha": ("dark", "3b3228 534636 645240 7e705a b8afad d0c8c6 e9e1dd f5eeeb "
                             "cb6077 d28b71 f4bc87 beb55b 7bbda4 8ab3b5 a89bb9 bb9584"),
    "base16-ocean": ("dark", "2b303b 343d46 4f5b66 65737e a7adba c0c5ce dfe1e8 eff1f5 "
                             "bf616a d08770 ebcb8b a3be8c 96b5b4 8fa1b3 b48ead ab7967"),
    "black-metal-bathory": ("dark", "000000 121212 222222 333333 999999 c1c1c1 999999 c1c1c1 "
                                    "5f8787 aaaaaa e78a53 fbcb97 aaaaaa 888888 999999 444444"),
    "darkmoss": ("dark", "171e1f 252c2d 373c3d 555e5f 818f80 c7c7a5 e3e3c8 e1eaef "
                         "ff4658 e6db74 fdb11f 499180 66d9ef 498091 9bc0c8 d27b53"),
    "dracula": ("dark", "282a36 44475a 44475a 6272a4 6272a4 f8f8f2 f8f8f2 f8f8f2 "
                        "ff5555 ffb86c f1fa8c 50fa7b 8be9fd bd93f9 ff79c6 ff5555"),
    "espresso": ("dark", "2d2d2d 393939 515151 777777 b4b7b4 cccccc e0e0e0 ffffff "
                         "d25252 f9a959 ffc66d a5c261 bed6ff 6c99bb d197d9 f97394"),
    "gruvbox-dark-soft": ("dark", "32302f 3c3836 504945 665c54 bdae93 ebdbb2 d5c4a1 fbf1c7 "
                                  "fb4934 fe8019 fabd2f b8bb26 8ec07c 83a598 d3869b d65d0e"),
    "gruvbox-dark-medium": ("dark", "282828 3c3836 504945 665c54 bdae93 ebdbb2 d5c4a1 fbf1c7 "
                                    "fb4934 fe8019 fabd2f b8bb26 8ec07c 83a598 d3869b d65d0e"),
    "gruvbox-dark-hard": ("dark", "1d2021 3c3836 504945 665c54 bdae93 ebdbb2 d5c4a1 fbf1c7 "
                                  "fb4934 fe8019 fabd2f b8bb26 8ec07c 83a598 d3869b d65d0e"),
    "heetch": ("dark", "190134 392551 5a496e 7b6d8b 9c92a8 bdb6c5 dedae2 feffff "
                       "27d9d5 5ba2b6 8f6c97 c33678 f80059 bd0152 82034c 470546"),
    "hopscotch": ("dark", "322931 433b42 5c545b 797379 989498 b9b5b8 d5d3d5 ffffff "
                          "dd464c fd8b19 fdcc59 8fc13e 149b93 1290bf c85e7c b33508"),
    "horizon-dark": ("dark", "1c1e26 232530 2e303e 6f6f70 9da0a2 cbced0 dcdfe4 e3e6ee "
                             "e93c58 e58d7d efb993 efaf8e 24a8b4 df5273 b072d1 e4a382"),
    "mellow-purple": ("dark", "1e0528 1a092d 331354 320f55 873582 ffeeff ffeeff f8c0ff "
                              "00d9e9 aa00a3 955ae7 05cb0d b900b1 550068 8991bb 4d6fff"),
    "paraiso": ("dark", "2f1e2e 41323f 4f424c 776e71 8d8687 a39e9b b9b6b0 e7e9db "
                        "ef6155 f99b15 fec418 48b685 5bc4bf 06b6ef 815ba4 e96ba8"),
    "pasque": ("dark", "271c3a 100323 3e2d5c 5d5766 bebcbf dedcdf edeaef bbaadd "
                       "a92258 918889 804ead c6914b 7263aa 8e7dc6 953b9d 59325c"),
    "rose-pine": ("dark", "191724 1f1d2e 403d52 6e6a86 908caa e0def4 e0def4 e0def4 "
                          "eb6f92 ebbcba f6c177 31748f 9ccfd8 c4a7e7 ebbcba 908caa"),
}

# Editor and chrome colours: member of "editor" -> base slot ("" for none).
EDITOR = {
    "color": 0x05, "bgColor": 0x00, "currentLineBgColor": 0x01, "caretColor": 0x05,
    "selectionColor": None, "selectionBgColor": 0x02,
    "app-2col-bgColor": 0x01, "app-outlineView-bgColor": 0x01, "app-tab-bgColor": 0x01,
    "app-tab-borderColor": 0x02,
    "app-icon-color": 0x0D, "app-group-color": 0x05, "app-group-bgColor": 0x01, "app-row-bgColor": 0x00,
    "app-row-selected-bgColor": 0x0D, "app-row-separator-color": 0x02, "app-row-icon-color": 0x04,
    "app-row-title-color": 0x05, "app-row-content-color": 0x04, "app-row-info-color": 0x03,
}

# Element -> (base slot, bold, italic, underline, strikethrough).
ROLES = {
    "h1": (0x0D, True, False, False, False),
    "h2": (0x0D, True, False, False, False),
    "h3": (0x0D, True, False, False, False),
    "h4": (0x0D, True, False, False, False),
    "h5": (0x0D, True, False, False, False),
    "h6": (0x0D, True, False, False, False),
    "emph": (0x0E, False, True, False, False),
    "strong": (0x09, True, False, False, False),
    "underline": (0x05, False, False, True, False),
    "strikethrough": (0x03, False, False, False, True),
    "link": (0x0C, False, False, False, False),
    "linkLink": (0x03, False, False, False, False),
    "image": (0x0E, False, False, False, False),
    "footnoteRef": (0x0E, False, False, False, False),
    "footnoteDef": (0x0E, False, False, False, False),
    "hr": (0x03, False, False, False, False),
    "quote": (0x04, False, True, False, False),
    "ol": (0x08, False, False, False, False),
    "ul": (0x08, False, False, False, False),
    "inlineHTML": (0x0C, False, False, False, False),
    "blockHTML": (0x0C, False, False, False, False),
    "table": (0x0A, False, False, False, False),
    "inlineCode": (0x0B, False, False, False, False),
    "blockCode": (0x0B, False, False, False, False),
    "codeblock-number": (0x09, False, False, False, False),
    "codeblock-string": (0x0B, False, False, False, False),
    "codeblock-character": (0x0B, False, False, False, False),
    "codeblock-keyword": (0x0E, True, False, False, False),
    "codeblock-attribute": (0x0A, False, False, False, False),
    "codeblock-preprocessor": (0x0F, False, False, False, False),
    "codeblock-comment": (0x03, False, True, False, False),
}

SEPARATOR = "=" * 45


def theme_text(palette):
    slots = palette.split()
    assert len(slots) == 16, palette
    editor = {key: (slots[slot] if slot is not None else "") for key, slot in EDITOR.items()}
    dic = {"editor": editor, "isAutoGenCSS": True}
    for name, (slot, bold, italic, underline, strike) in ROLES.items():
        dic[name] = {"color": slots[slot], "isBold": bold, "isItalic": italic,
                     "isUnderline": underline, "isStrikethrough": strike}
    return json.dumps(dic, indent=4, sort_keys=True) + "\n\n\n\n" + SEPARATOR + "\n\n\n\n"


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "assets", "themes")
    for name, (kind, palette) in PALETTES.items():
        folder = os.path.join(root, kind)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".veltotheme"), "w", encoding="utf-8", newline="\n") as out:
            out.write(theme_text(palette))
    return 0


if __name__ == "__main__":
    sys.exit(main())
