#include "ArgumentRule.h"

bool IsArgumentSeparator(unsigned char Character)
{
    return Character >= 1 && Character <= 32;
}

std::string ReadArgument(const char* CommandLine, size_t& Position, size_t MostLength)
{
    const auto* Text = reinterpret_cast<const unsigned char*>(CommandLine);
    for (;;)
    {
        while (IsArgumentSeparator(Text[Position]))
            ++Position;
        if (Text[Position] != '"' || Text[Position + 1] != '"')
            break;
        Position += 2;
    }
    std::string Argument;
    while (Text[Position] > 32 && Argument.size() < MostLength)
    {
        if (Text[Position] != '"')
        {
            Argument += char(Text[Position++]);
            continue;
        }
        ++Position;
        while (Text[Position] != '\0' && Text[Position] != '"')
        {
            // A quoted stretch that would carry the argument past the limit loses its rest:
            // going on would read it as separate arguments and put every later one askew.
            if (Argument.size() < MostLength)
                Argument += char(Text[Position]);
            ++Position;
        }
        if (Text[Position] == '"')
            ++Position;
    }
    return Argument;
}
