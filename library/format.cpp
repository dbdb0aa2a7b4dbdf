#include "format.h"

#include <stdint.h>

namespace {

struct Output {
    char *Buffer;
    size_t Room;  // characters that still fit before the NUL
    size_t Length;
};

void Put(Output *out, char c)
{
    if (out->Length < out->Room)
        out->Buffer[out->Length++] = c;
}

void PutText(Output *out, const char *text)
{
    if (text == nullptr)
        return;
    for (; *text != '\0' && out->Length < out->Room; ++text)
        out->Buffer[out->Length++] = *text;
}

// Unsigned arithmetic, so the most negative value needs no special case.
void PutDecimal(Output *out, int32_t value)
{
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    char digits[3 * sizeof magnitude];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        Put(out, '-');
    while (count > 0)
        Put(out, digits[--count]);
}

}  // namespace

size_t FormatTextV(char *buffer, size_t size, const char *format, va_list args)
{
    Output out = {buffer, size - 1, 0};
    for (const char *p = format; *p != '\0' && out.Length < out.Room; ++p) {
        if (p[0] != '%') {
            Put(&out, *p);
        } else if (p[1] == 's') {
            PutText(&out, va_arg(args, const char *));
            ++p;
        } else if (p[1] == 'l' && p[2] == 'd') {
            // Read as the caller passes it (printf's %ld), printed as the
            // signed 32-bit number the messages carry.
            PutDecimal(&out, (int32_t)va_arg(args, long));
            p += 2;
        } else if (p[1] == '%') {
            Put(&out, '%');
            ++p;
        } else {
            Put(&out, '%');
        }
    }
    buffer[out.Length] = '\0';
    return out.Length;
}
