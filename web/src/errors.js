// The error every failed call throws, named after the library's result. The
// names come from the module when it loads (ruvo_web_name), so that none is
// restated here.
const NAMES = new Map();    // result number -> name
const NUMBERS = new Map();  // name -> result number

// Learns the library's result names: [[number, name], ...].
export function learnResultNames(pairs) {
  for (const [number, name] of pairs) {
    NAMES.set(number, name);
    NUMBERS.set(name, number);
  }
}

/** A failed call: `code` is the result's name, e.g. 'RUVO_ERROR_CORRUPT_STREAM'. */
export class RuvoError extends Error {
  // result: the library's result number, or its name where the module is not
  // at hand (a range reader's failure).
  constructor(result, message, damage = null) {
    super(damage?.what ? `${message} (${damage.what})` : message);
    this.name = 'RuvoError';
    const named = typeof result === 'string';
    this.code = named ? result : NAMES.get(result) ?? `RUVO_RESULT_${result}`;
    this.result = named ? NUMBERS.get(result) ?? null : result;
    // Where the damage lies, for damaged and cut streams; else null.
    this.frame = damage ? damage.frame : null;
    this.offset = damage ? damage.offset : null;
    this.pcmFramesDelivered = damage ? damage.pcmFramesDelivered : null;
  }
}
