// For emscripten's linker: the functions the .wasm imports from the module
// (ruvo.js provides them at instantiation), declared so that any other
// undefined symbol stays an error.
mergeInto(LibraryManager.library, {
  ruvo_web_fetch: function (id, offset, buffer, size) { return -1; },
});
