/*
 * Maps a packed byte to its piece: 0x82 selects piece 2.
 */
#include "freestanding/packed_text.hpp"

namespace pk {

const char* text_piece(char c) {
    return nth_text(text_pieces, static_cast<unsigned char>(c) - 0x80u);
}

}  // namespace pk
