#!/usr/bin/env bash
# Compiles the Windows resource script with the MinGW windres and checks what
# ends up in the object: version information, manifest and icon group.
#
# Usage: tests/windows_rc_test.sh [DIR]
#   DIR holds Kelmora2.rc (default: resources/windows of this repository).
# Exit status 0 means every check passed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rc_dir="$(cd "${1:-$here/../resources/windows}" && pwd)"
rc_file="$rc_dir/Kelmora2.rc"

WINDRES="${WINDRES:-x86_64-w64-mingw32-windres}"
if ! command -v "$WINDRES" >/dev/null 2>&1; then
    echo "FAIL: $WINDRES not found (install binutils-mingw-w64-x86-64)" >&2
    exit 1
fi
if [[ ! -f "$rc_file" ]]; then
    echo "FAIL: $rc_file does not exist" >&2
    exit 1
fi

# windres needs a C preprocessor. Use the MinGW compiler when it is installed,
# otherwise the host one: the script includes no SDK headers.
pp_args=()
if ! command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1; then
    if command -v cpp >/dev/null 2>&1; then
        pp_args=(--preprocessor=cpp)
    else
        echo "FAIL: no C preprocessor for windres" >&2
        exit 1
    fi
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Compile from an unrelated directory: file names in the script must resolve
# relative to the script itself, as they do in the real build.
cd "$work"

if ! "$WINDRES" "${pp_args[@]}" -i "$rc_file" -O coff -o Kelmora2_rc.o; then
    echo "FAIL: windres could not compile $rc_file" >&2
    exit 1
fi
# Read the object back into a .res so the checks see what the linker gets.
if ! "$WINDRES" -J coff -i Kelmora2_rc.o -O res -o Kelmora2.res; then
    echo "FAIL: windres could not read back the compiled object" >&2
    exit 1
fi

python3 - Kelmora2_rc.o Kelmora2.res <<'PY'
import struct
import sys
import xml.etree.ElementTree as ET

obj_path, res_path = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


# ---- COFF object: x86-64 with a .rsrc section
obj = open(obj_path, "rb").read()
machine, nsect = struct.unpack_from("<HH", obj, 0)
opt_size = struct.unpack_from("<H", obj, 16)[0]
sections = [obj[20 + opt_size + 40 * i:20 + opt_size + 40 * i + 8].rstrip(b"\0")
            for i in range(nsect)]
check(machine == 0x8664, f"object machine is 0x{machine:04x}, expected x86-64")
check(b".rsrc" in sections, f"object has no .rsrc section: {sections}")

# ---- .res file: list of (type, name, data)
res = open(res_path, "rb").read()


def read_id(buf, pos):
    if struct.unpack_from("<H", buf, pos)[0] == 0xFFFF:
        return struct.unpack_from("<H", buf, pos + 2)[0], pos + 4
    end = pos
    while buf[end:end + 2] != b"\0\0":
        end += 2
    return buf[pos:end].decode("utf-16-le"), end + 2


resources = {}
pos = 0
while pos + 8 <= len(res):
    data_size, header_size = struct.unpack_from("<II", res, pos)
    rtype, p = read_id(res, pos + 8)
    name, p = read_id(res, p)
    data = res[pos + header_size:pos + header_size + data_size]
    if data_size:
        check((rtype, name) not in resources, f"duplicate resource {rtype}/{name}")
        resources[(rtype, name)] = data
    pos = (pos + header_size + data_size + 3) & ~3

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

# ---- VERSIONINFO
def parse_block(buf, pos):
    """Return (key, type, value bytes, children, end) for one version block."""
    length, value_len, vtype = struct.unpack_from("<HHH", buf, pos)
    end = pos + length
    k = pos + 6
    kend = k
    while buf[kend:kend + 2] != b"\0\0":
        kend += 2
    key = buf[k:kend].decode("utf-16-le")
    p = (kend + 2 + 3) & ~3
    nbytes = value_len * 2 if vtype == 1 else value_len
    value = buf[p:p + nbytes]
    p = (p + nbytes + 3) & ~3
    children = []
    while p < end:
        child = parse_block(buf, p)
        children.append(child)
        p = (child[4] + 3) & ~3
    return key, vtype, value, children, end


EXPECTED_STRINGS = {
    "FileVersion": "2.0.0.0",
    "Release": "Alpha",
    "ProductName": "Kelmora",
    "OriginalFilename": "Kelmora2.exe",
    "FileDescription": "",
    "InternalName": "",
    "ProductVersion": "",
    "LongVersion": "",
    "PackageInfo": "",
}

ver = resources.get((RT_VERSION, 1))
if check(ver is not None, "no VERSIONINFO resource with id 1"):
    key, _t, fixed, children, _e = parse_block(ver, 0)
    check(key == "VS_VERSION_INFO", f"version root key is {key!r}")
    check(len(fixed) == 52, "VS_FIXEDFILEINFO missing or wrong size")
    if len(fixed) == 52:
        sig, _sv, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<6I", fixed)
        check(sig == 0xFEEF04BD, "bad VS_FIXEDFILEINFO signature")
        check((fv_ms, fv_ls) == (0x00020000, 0), "FILEVERSION is not 2,0,0,0")
        check((pv_ms, pv_ls) == (0x00020000, 0), "PRODUCTVERSION is not 2,0,0,0")
    blocks = {c[0]: c for c in children}
    sfi = blocks.get("StringFileInfo")
    if check(sfi is not None, "no StringFileInfo block"):
        tables = {c[0]: c for c in sfi[3]}
        check(list(tables) == ["040904B0"],
              f"string tables are {list(tables)}, expected only 040904B0")
        table = tables.get("040904B0")
        if table:
            found = {}
            for skey, stype, sval, _c, _e in table[3]:
                check(stype == 1, f"string {skey!r} is not stored as text")
                found[skey] = sval.decode("utf-16-le").rstrip("\0")
            for k in EXPECTED_STRINGS.keys() - found.keys():
                check(False, f"string {k!r} missing")
            for k in found.keys() - EXPECTED_STRINGS.keys():
                check(False, f"unexpected string {k!r} = {found[k]!r}")
            for k in EXPECTED_STRINGS.keys() & found.keys():
                check(found[k] == EXPECTED_STRINGS[k],
                      f"string {k!r} is {found[k]!r}, expected {EXPECTED_STRINGS[k]!r}")
    vfi = blocks.get("VarFileInfo")
    if check(vfi is not None, "no VarFileInfo block"):
        tr = {c[0]: c[2] for c in vfi[3]}.get("Translation")
        check(tr == struct.pack("<HH", 0x409, 1200),
              f"Translation is {tr!r}, expected 0x409, 1200")

# ---- Manifest
man = resources.get((RT_MANIFEST, 1))
if check(man is not None, "no RT_MANIFEST resource with id 1"):
    try:
        root = ET.fromstring(man)
    except ET.ParseError as e:
        root = None
        check(False, f"manifest is not well-formed XML: {e}")
    if root is not None:
        V1 = "{urn:schemas-microsoft-com:asm.v1}"
        V3 = "{urn:schemas-microsoft-com:asm.v3}"
        COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
        WS05 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        WS16 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
        check(root.tag == V1 + "assembly", f"manifest root is {root.tag}")
        lvl = root.find(f".//{V3}requestedExecutionLevel")
        check(lvl is not None and lvl.get("level") == "asInvoker"
              and lvl.get("uiAccess") == "false",
              "requestedExecutionLevel is not asInvoker / uiAccess=false")
        cc = [a for a in root.iter(V1 + "assemblyIdentity")
              if a.get("name") == "Microsoft.Windows.Common-Controls"]
        want = {"type": "win32", "version": "6.0.0.0", "processorArchitecture": "*",
                "publicKeyToken": "6595b64144ccf1df", "language": "*"}
        check(len(cc) == 1 and all(cc[0].get(k) == v for k, v in want.items()),
              "no dependency on Common-Controls 6.0.0.0 with the expected attributes")
        aware = root.find(f".//{WS05}dpiAware")
        check(aware is not None and aware.text.strip() == "true/pm",
              "dpiAware is not true/pm")
        awareness = root.find(f".//{WS16}dpiAwareness")
        check(awareness is not None
              and awareness.text.strip() == "PerMonitorV2, PerMonitor",
              "dpiAwareness is not 'PerMonitorV2, PerMonitor'")
        oses = {e.get("Id").lower() for e in root.iter(COMPAT + "supportedOS")}
        for guid, label in (("{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "Windows 8.1"),
                            ("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10")):
            check(guid in oses, f"supportedOS for {label} missing")

# ---- Icon group and its images
EXPECTED_ICONS = [(16, 8), (32, 8), (48, 8), (16, 32), (32, 32), (48, 32), (256, 32)]
group = resources.get((RT_GROUP_ICON, 1))
icon_count = 0
if check(group is not None, "no RT_GROUP_ICON resource with id 1"):
    _r, gtype, count = struct.unpack_from("<HHH", group, 0)
    check(gtype == 1, "icon group type is not 1")
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    got = [(w or 256, bits) for w, _h, _c, _p, _pl, bits, _n, _id in entries]
    check(got == EXPECTED_ICONS, f"icon group is {got}, expected {EXPECTED_ICONS}")
    icon_count = count
    for w, h, _c, _p, _pl, bits, nbytes, iid in entries:
        w, h = w or 256, h or 256
        img = resources.get((RT_ICON, iid))
        if not check(img is not None, f"icon image {iid} missing"):
            continue
        check(len(img) == nbytes, f"icon image {iid}: {len(img)} bytes, group says {nbytes}")
        if img[:8] == b"\x89PNG\r\n\x1a\n":
            pw, ph, depth, colour = struct.unpack_from(">IIBB", img, 16)
            check((pw, ph) == (w, h) and w == 256,
                  f"icon image {iid}: PNG {pw}x{ph} in a {w}x{h} slot")
            check((depth, colour) == (8, 6), f"icon image {iid}: PNG is not 8-bit RGBA")
        else:
            hs, bw, bh, planes, bbits = struct.unpack_from("<IiiHH", img, 0)
            check(hs == 40 and (bw, bh) == (w, 2 * h) and bbits == bits,
                  f"icon image {iid}: DIB {bw}x{bh}/{bbits}bpp in a {w}x{h}/{bits}bpp slot")
            check(w < 256, f"icon image {iid}: 256 px image should be PNG")
            mask = ((w + 31) // 32) * 4 * h
            pal = 1024 if bbits == 8 else 0
            xor = ((w * bbits + 31) // 32) * 4 * h
            check(len(img) == 40 + pal + xor + mask,
                  f"icon image {iid}: size does not fit a DIB with AND mask")
            if bbits == 32:
                alphas = {img[40 + i + 3] for i in range(0, xor, 4)}
                check(0 in alphas and 255 in alphas,
                      f"icon image {iid}: 32 bpp image without real alpha")

if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)

print("windows_rc_test: OK")
print("  object: x86-64 COFF with .rsrc")
print("  VERSIONINFO: FILEVERSION/PRODUCTVERSION 2.0.0.0, 040904B0 with exactly "
      f"{len(EXPECTED_STRINGS)} strings, Translation 0x409/1200")
print("  manifest: well-formed; asInvoker, Common-Controls 6.0.0.0, "
      "true/pm + PerMonitorV2, Windows 8.1 and 10 supportedOS")
print(f"  icon group: {icon_count} images "
      + ", ".join(f"{s}px/{b}bpp" for s, b in EXPECTED_ICONS))
PY
