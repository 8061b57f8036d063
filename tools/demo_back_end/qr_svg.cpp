/*
 * Turns a text into a QR code with libqrencode and writes it as an SVG string. The module grid is
 * read row by row, and each dark module becomes one unit square in a single path. Every square is
 * offset by the quiet zone and drawn over a white square that covers the whole image.
 */
#include "qr_svg.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kQuietZone = 4;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string QrCodeSvg(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("empty QR code text");
  const std::string data(text);
  // Version 0 lets libqrencode pick the smallest version that fits. The deleter frees the code on
  // every exit, including exceptions thrown while building the string.
  const std::unique_ptr<QRcode, QRcodeDeleter> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M));
  // A null result means no version holds the text at this error correction level.
  if (!code) throw std::runtime_error("the text does not fit in a QR code");

  // A version 1 code is 21 modules wide, so the image is 21 + 8 = 29 units square.
  const int side = code->width + 2 * kQuietZone;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(side) + " " + std::to_string(side) +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"" + std::to_string(side) +
                    "\" height=\"" + std::to_string(side) + "\" fill=\"#fff\"/><path d=\"";
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // Bit 0 of each module byte is the module's colour: 1 is dark.
      if ((code->data[y * code->width + x] & 1) != 0) {
        svg += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) +
               "h1v1h-1z";
      }
    }
  }
  svg += "\" fill=\"#000\"/></svg>\n";
  return svg;
}
