#!/usr/bin/python3
"""A stub and a launcher that PackSetup make made from it, read with pefile, which knows nothing
of this project's code: the launcher is a valid image with the packet section added after
everything of the stub's, and the stub carries no packet and no signature.

  MadeImage.py check STUB LAUNCHER     prints "stored=N" (the stored packet's size), or one
                                       "problem: ..." line for each thing that does not hold
  MadeImage.py damage LAUNCHER OUTPUT KIND
                                       writes a copy of LAUNCHER with one thing changed:
                                       packet   one byte in the middle of the stored packet
                                       cut      the record's stored size one past the section
"""
import struct
import sys

import pefile

SectionName = b".tpacket"
RecordSize = 20


def PacketSection(Image):
    Sections = [Section for Section in Image.sections if Section.Name == SectionName]
    return Sections[0] if len(Sections) == 1 else None


def Check(StubPath, LauncherPath):
    Problems = []
    Stub = pefile.PE(StubPath)
    Launcher = pefile.PE(LauncherPath)
    StubSize = len(Stub.__data__)
    if any(Section.Name == SectionName for Section in Stub.sections):
        Problems.append("the stub has a packet section")
    if Stub.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size != 0:
        Problems.append("the stub is signed")
    Problems += ["pefile: " + Warning for Warning in Launcher.get_warnings()]
    if Launcher.OPTIONAL_HEADER.CheckSum != Launcher.generate_checksum():
        Problems.append("checksum %#x, the file gives %#x" % (Launcher.OPTIONAL_HEADER.CheckSum,
                                                               Launcher.generate_checksum()))
    Section = Launcher.sections[-1]
    if Section.Name != SectionName or len(Launcher.sections) != len(Stub.sections) + 1:
        Problems.append("the last section is %r of %d" % (Section.Name, len(Launcher.sections)))
        return ["problem: " + Problem for Problem in Problems]
    Alignment = Launcher.OPTIONAL_HEADER.SectionAlignment
    Rounded = lambda Value, Step: (Value + Step - 1) // Step * Step
    if Section.Characteristics != 0x40000040:
        Problems.append("characteristics %#x" % Section.Characteristics)
    if Section.VirtualAddress != Stub.OPTIONAL_HEADER.SizeOfImage:
        Problems.append("the section's address %#x is not where the stub's image ends" % Section.VirtualAddress)
    if Launcher.OPTIONAL_HEADER.SizeOfImage != Rounded(Section.VirtualAddress + Section.Misc_VirtualSize, Alignment):
        Problems.append("SizeOfImage %#x" % Launcher.OPTIONAL_HEADER.SizeOfImage)
    if Section.PointerToRawData != StubSize or Section.SizeOfRawData % Launcher.OPTIONAL_HEADER.FileAlignment:
        Problems.append("raw data at %#x, %#x bytes" % (Section.PointerToRawData, Section.SizeOfRawData))
    Added = Launcher.OPTIONAL_HEADER.SizeOfInitializedData - Stub.OPTIONAL_HEADER.SizeOfInitializedData
    if Added != Section.SizeOfRawData:
        Problems.append("SizeOfInitializedData grew by %d" % Added)
    Record = Section.get_data()[:RecordSize]
    Signature, Version, Stored, Split = struct.unpack("<8sIii", Record)
    if Signature != b"TalvPack" or Version != 1 or Stored < 0 or Split <= 0 or \
            RecordSize + Stored > Section.Misc_VirtualSize:
        Problems.append("record %r" % Record)
    First = Stub.sections[0].PointerToRawData
    if Launcher.__data__[First:StubSize] != Stub.__data__[First:]:
        Problems.append("the stub's sections are not the launcher's")
    return ["problem: " + Problem for Problem in Problems] or ["stored=%d" % Stored]


def Damage(LauncherPath, OutputPath, Kind):
    Launcher = pefile.PE(LauncherPath)
    Section = PacketSection(Launcher)
    Data = bytearray(Launcher.__data__)
    Record = Section.PointerToRawData
    Stored = struct.unpack_from("<i", Data, Record + 12)[0]
    if Kind == "packet":
        Data[Record + RecordSize + Stored // 2] ^= 0x01
    elif Kind == "cut":
        struct.pack_into("<i", Data, Record + 12, Section.Misc_VirtualSize - RecordSize + 1)
    else:
        sys.exit("unknown damage " + Kind)
    open(OutputPath, "wb").write(Data)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        print("\n".join(Check(sys.argv[2], sys.argv[3])))
    elif len(sys.argv) == 5 and sys.argv[1] == "damage":
        Damage(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
