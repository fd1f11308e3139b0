// The library's structs begin with their own size (struct_size); this makes
// one with that size set and every other member zero (the defaults).
#ifndef RUVO_TOOLS_RUVO_SIZED_STRUCT_H_
#define RUVO_TOOLS_RUVO_SIZED_STRUCT_H_

namespace ruvo {
namespace cli {

template <typename T>
T Sized() {
  T value{};
  value.struct_size = sizeof(T);
  return value;
}

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_SIZED_STRUCT_H_
