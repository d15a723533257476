#include "app/single_instance.h"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as what arrives on the instance's local socket, frame after frame, as
// the instance does: a frame is taken whole or not at all, never reaches past the bytes, and is
// exactly what the sender would have written for its request and text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArrayView buffer(data, qsizetype(size));
    for (;;) {
        InstanceMessage message;
        qsizetype consumed = -1;
        const FrameStatus status = DecodeInstanceRequest(buffer, message, consumed);
        if (status != FrameStatus::Complete) {
            if (consumed != 0)
                __builtin_trap();
            break;
        }
        if (consumed < kInstanceHeaderSize || consumed > buffer.size())
            __builtin_trap();
        const QByteArrayView frame = buffer.first(consumed);
        if (EncodeInstanceRequest(message.request, message.text) != frame)
            __builtin_trap();
        // A frame that arrives in parts waits for the rest: no part of it reads as malformed.
        for (const qsizetype cut : {qsizetype(0), kInstanceHeaderSize - 1, consumed / 2, consumed - 1}) {
            InstanceMessage part;
            qsizetype partConsumed = -1;
            if (DecodeInstanceRequest(frame.first(cut), part, partConsumed) != FrameStatus::Incomplete)
                __builtin_trap();
        }
        buffer = buffer.sliced(consumed);
    }
    return 0;
}
