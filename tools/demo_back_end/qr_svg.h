// QR codes drawn as SVG images, for the Pix code the demo page shows.
#pragma once

#include <string>
#include <string_view>

// An SVG image of `text` encoded as a QR code (error correction level M, 8-bit mode, a quiet zone
// of four modules), one black square path per dark module on a white background. Throws
// std::invalid_argument for an empty text and std::runtime_error when the text does not fit in a
// QR code.
std::string QrCodeSvg(std::string_view text);
