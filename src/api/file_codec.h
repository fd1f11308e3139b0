// The work behind RUVOEncode and RuvoDecode: wide paths to files, the engine
// in between, and the console's report.
#ifndef RUVO_API_FILE_CODEC_H_
#define RUVO_API_FILE_CODEC_H_

#include "codec/simd.h"

namespace ruvo {

// The kernels run at `level` (tests run each one); the files are the same at
// every level.
// 999 when the stream was written, -1 on failure.
int EncodeFile(const wchar_t* wav_path, const wchar_t* ruvo_path,
               SimdLevel level = SupportedSimdLevel());
// 999 when the whole stream was decoded, -1 on failure.
int DecodeFile(const wchar_t* ruvo_path, const wchar_t* wav_path,
               SimdLevel level = SupportedSimdLevel());

}  // namespace ruvo

#endif  // RUVO_API_FILE_CODEC_H_
