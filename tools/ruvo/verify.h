// The check behind `ruvo encode --verify`: the stream just written is decoded
// into nothing and its samples are compared with those the encoder read, by
// their count and their 64-bit digest. Nothing is printed.
#ifndef RUVO_TOOLS_RUVO_VERIFY_H_
#define RUVO_TOOLS_RUVO_VERIFY_H_

#include <string>

#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// False with *problem set when the stream read from `stream` does not decode
// to the samples `encoded` describes.
bool VerifyStream(ruvo_source* stream, const ruvo_encode_summary& encoded, std::string* problem);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_VERIFY_H_
