#!/usr/bin/env python3
"""Compares the built .deb files with what the packaging says they hold.

usage: check-packages.py PACKAGING-DIR PACKAGES-DIR

- Depends of each package holds every line of packaging/depends-<package>.txt;
- the files each package must carry are there (programs, service, desktop entry, icons, data),
  every bundled server data file is in lumo-server, and nothing from the build or the tests is;
- lumo-server's conffiles are its environment file.
"""
import glob
import os
import re
import subprocess
import sys

packaging, packages = sys.argv[1], sys.argv[2]
source = os.path.dirname(os.path.abspath(packaging))
problems = []


def deb(name):
    found = glob.glob(os.path.join(packages, f"{name}_*.deb"))
    if len(found) != 1:
        problems.append(f"{name}: expected one .deb, found {found}")
        return None
    return found[0]


def field(path, name):
    return subprocess.run(["dpkg-deb", "-f", path, name], capture_output=True, text=True, check=True).stdout.strip()


def contents(path):
    out = subprocess.run(["dpkg-deb", "-c", path], capture_output=True, text=True, check=True).stdout
    files = {}
    for line in out.splitlines():
        parts = line.split(None, 5)
        name = parts[5].split(" -> ")[0]
        files[name.lstrip(".")] = parts[0]
    return files


def wanted_depends(name):
    lines = []
    with open(os.path.join(packaging, f"depends-{name}.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                lines.append(line)
    return lines


def check(name, required):
    path = deb(name)
    if not path:
        return None
    depends = [d.strip() for d in field(path, "Depends").split(",") if d.strip()]
    names = {re.split(r"[ (]", d)[0] for d in depends}
    for want in wanted_depends(name):
        if want.split()[0] not in names:
            problems.append(f"{name}: Depends lacks {want} (has {', '.join(sorted(names))})")
    files = contents(path)
    for f in required:
        if f not in files:
            problems.append(f"{name}: missing {f}")
    for f in files:
        if "/build/" in f or re.search(r"(^|/)(tests?|.*_test)(/|$)", f) or f.endswith(".a"):
            problems.append(f"{name}: should not ship {f}")
    return files


server_files = check("lumo-server", [
    "/usr/bin/lumo-server",
    "/lib/systemd/system/lumo-server.service",
    "/lib/systemd/system/lumo-server-fit-srs.timer",
    "/usr/lib/sysusers.d/lumo-server.conf",
    "/etc/default/lumo-server",
    "/usr/share/doc/lumo-server/copyright",
    "/usr/share/doc/lumo-server/changelog.Debian.gz",
    "/usr/share/doc/lumo-server/operations.md",
])
if server_files is not None:
    data = os.path.join(source, "server", "data")
    for root, _, names in os.walk(data):
        for n in names:
            if n == "README.md":
                continue
            rel = os.path.relpath(os.path.join(root, n), data)
            if "/usr/share/lumo-server/" + rel not in server_files:
                problems.append(f"lumo-server: bundled data file {rel} is not packaged")
    path = deb("lumo-server")
    conffiles = subprocess.run(["dpkg-deb", "--info", path, "conffiles"], capture_output=True, text=True).stdout.split()
    if conffiles != ["/etc/default/lumo-server"]:
        problems.append(f"lumo-server: conffiles are {conffiles}")

check("lumo", [
    "/usr/bin/lumo",
    "/usr/lib/lumo/Lumo",
    "/usr/lib/lumo/libApp.so",
    "/usr/lib/lumo/liblumo-keyring.so",
    "/usr/lib/lumo/liblumo-media.so",
    "/usr/lib/lumo/liblumo-speech.so",
    "/usr/share/applications/vn.lumo.Lumo.desktop",
    "/usr/share/metainfo/vn.lumo.Lumo.metainfo.xml",
    "/usr/share/icons/hicolor/scalable/apps/vn.lumo.Lumo.svg",
    "/usr/share/icons/hicolor/48x48/apps/vn.lumo.Lumo.png",
    "/usr/share/lumo/vn.lumo.Lumo-tray.desktop",
    "/usr/share/doc/lumo/copyright",
])

for p in problems:
    print("check-packages:", p)
print(f"check-packages: {len(problems)} problems")
sys.exit(1 if problems else 0)
