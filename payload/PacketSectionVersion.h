/* The version of the packet section's format (payload/PacketSection.h): the one that PackSetup
   make writes, and the one that a stub built from these sources reads and says it reads in its
   mark. The stub's mark is assembled (payload/EmbeddedItems.S.in), so this is a plain number that
   both the assembler and the compiler can read. Raised whenever the section's record changes. */
#pragma once
#define PACKET_SECTION_VERSION 1
