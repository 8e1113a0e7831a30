#!/usr/bin/python3
"""Reads a Windows program's manifest and version information back, with pefile (Debian's
python3-pefile), and prints what a test compares as "name=value" lines, in a fixed order:

   ReadResources.py PROGRAM

  supportedOS       the supportedOS ids of the manifest's compatibility section, comma-separated
  dpiAware          the text of the manifest's dpiAware element
  dpiAwareness      the text of its dpiAwareness element
  commonControls    the version of the Common-Controls assembly it depends on, or none
  executionLevel    the level of its requestedExecutionLevel, or none
  fixedVersion      the file version of the fixed part, as four numbers
  StringFileInfo    one line for each of its values, by name
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RtManifest = 24
Assembly = "{urn:schemas-microsoft-com:asm.v1}"
Compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
AsmV3 = "{urn:schemas-microsoft-com:asm.v3}"
Settings2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
Settings2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def ManifestText(Image):
    for Type in Image.DIRECTORY_ENTRY_RESOURCE.entries:
        if Type.id != RtManifest:
            continue
        for Name in Type.directory.entries:
            if Name.id != 1:
                continue
            Data = Name.directory.entries[0].data.struct
            return Image.get_data(Data.OffsetToData, Data.Size).decode("utf-8")
    return None


def Text(Element):
    return Element.text.strip() if Element is not None and Element.text else "none"


Image = pefile.PE(sys.argv[1])
Lines = []
Manifest = ManifestText(Image)
if Manifest is None:
    Lines.append("manifest=none")
else:
    Root = ElementTree.fromstring(Manifest.encode("utf-8"))
    Ids = [Os.get("Id") for Os in Root.iter(f"{Compatibility}supportedOS")]
    Lines.append("supportedOS=" + ",".join(Ids))
    Lines.append("dpiAware=" + Text(Root.find(f".//{Settings2005}dpiAware")))
    Lines.append("dpiAwareness=" + Text(Root.find(f".//{Settings2016}dpiAwareness")))
    Controls = [Identity.get("version") for Identity in Root.iter(f"{Assembly}assemblyIdentity")
                if Identity.get("name") == "Microsoft.Windows.Common-Controls"]
    Lines.append("commonControls=" + (Controls[0] if Controls else "none"))
    Level = Root.find(f".//{AsmV3}requestedExecutionLevel")
    Lines.append("executionLevel=" + (Level.get("level") if Level is not None else "none"))

Fixed = getattr(Image, "VS_FIXEDFILEINFO", None)
if Fixed:
    Version = Fixed[0]
    Lines.append("fixedVersion=%d.%d.%d.%d" % (Version.FileVersionMS >> 16, Version.FileVersionMS & 0xFFFF,
                                              Version.FileVersionLS >> 16, Version.FileVersionLS & 0xFFFF))
else:
    Lines.append("fixedVersion=none")
for Info in getattr(Image, "FileInfo", None) or []:
    for Entry in Info:
        for Table in getattr(Entry, "StringTable", []):
            for Key, Value in sorted(Table.entries.items()):
                Lines.append(f"{Key.decode('utf-8')}={Value.decode('utf-8')}")
print("\n".join(Lines))
