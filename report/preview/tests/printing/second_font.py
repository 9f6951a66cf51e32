#!/usr/bin/python3
"""A fontconfig configuration with a second file of the family "Liberation Sans".

    second_font.py DIR

writes DIR/fonts/ and DIR/fonts.conf: the machine's configuration, with the file of Liberation Sans
Regular that fontconfig matches moved into DIR/fonts beside a second file of the same family and style
(Liberation Serif renamed, PostScript name KilnarSecondSans), which comes first in the folder. Every
other file the machine has for Liberation Sans Regular (an older version of the family installed
beside the newer, say) is rejected, so a program run with FONTCONFIG_FILE=DIR/fonts.conf sees exactly
those two files.
"""
import os
import shutil
import subprocess
import sys

from xml.sax.saxutils import escape

from fontTools.ttLib import TTFont


def font_file(pattern):
    out = subprocess.run(["fc-match", "-f", "%{file}", pattern], check=True, capture_output=True, text=True)
    return out.stdout


def listed_files(pattern, env=None):
    out = subprocess.run(["fc-list", "-f", "%{file}\n", pattern], check=True, capture_output=True, text=True,
                         env=env)
    return sorted(set(out.stdout.splitlines()))


def main():
    out = os.path.abspath(sys.argv[1])
    fonts = os.path.join(out, "fonts")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(fonts)
    sans = font_file("Liberation Sans:style=Regular")
    installed = listed_files("Liberation Sans:style=Regular")
    serif = font_file("Liberation Serif:style=Regular")
    if os.path.basename(sans) != "LiberationSans-Regular.ttf" or "Serif" not in os.path.basename(serif):
        sys.exit(f"second_font.py: Liberation Sans and Serif are not installed (found {sans!r}, {serif!r})")

    second = TTFont(serif)
    names = {1: "Liberation Sans", 2: "Regular", 4: "Liberation Sans", 6: "KilnarSecondSans",
             3: "Kilnar second Liberation Sans", 16: "Liberation Sans", 17: "Regular"}
    for record in second["name"].names:
        if record.nameID in names:
            record.string = names[record.nameID]
    # Named so that it comes before the first file in the folder.
    second.save(os.path.join(fonts, "LiberationSans-0Second.ttf"))
    os.symlink(sans, os.path.join(fonts, "LiberationSans-Regular.ttf"))

    rejected = "\n".join(f"      <glob>{escape(path)}</glob>" for path in installed)
    with open(os.path.join(out, "fonts.conf"), "w") as conf:
        conf.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{out}/cache</cachedir>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont>
    <rejectfont>
{rejected}
    </rejectfont>
  </selectfont>
</fontconfig>
""")
    env = dict(os.environ, FONTCONFIG_FILE=os.path.join(out, "fonts.conf"))
    listed = listed_files("Liberation Sans:style=Regular", env)
    if listed != sorted(os.path.join(fonts, f) for f in os.listdir(fonts)):
        sys.exit(f"second_font.py: fontconfig lists {listed} for Liberation Sans Regular")


main()
