// The error every failed call throws, named after the library's result.
export const RESULT_NAMES = new Map([
  [0, 'RUVO_RESULT_OK'], [1, 'RUVO_RESULT_END'],
  [-1, 'RUVO_ERROR_INVALID_ARGUMENT'], [-2, 'RUVO_ERROR_OUT_OF_MEMORY'],
  [-3, 'RUVO_ERROR_READ'], [-4, 'RUVO_ERROR_WRITE'], [-5, 'RUVO_ERROR_NOT_RUVO'],
  [-6, 'RUVO_ERROR_CORRUPT_STREAM'], [-7, 'RUVO_ERROR_NOT_RIFF'], [-8, 'RUVO_ERROR_NOT_WAVE'],
  [-9, 'RUVO_ERROR_NO_FORMAT_CHUNK'], [-10, 'RUVO_ERROR_NOT_PCM'],
  [-11, 'RUVO_ERROR_NOT_16_BITS'], [-12, 'RUVO_ERROR_CHANNEL_COUNT'],
  [-13, 'RUVO_ERROR_SAMPLE_RATE'], [-14, 'RUVO_ERROR_NO_DATA_CHUNK'],
  [-15, 'RUVO_ERROR_CUT_SHORT'], [-16, 'RUVO_ERROR_INTEGRITY'],
  [-17, 'RUVO_ERROR_NOT_SEEKABLE'], [-18, 'RUVO_ERROR_OUT_OF_RANGE'],
  [-19, 'RUVO_ERROR_LENGTH_UNKNOWN'],
]);

/** A failed call: `code` is the result's name, e.g. 'RUVO_ERROR_CORRUPT_STREAM'. */
export class RuvoError extends Error {
  constructor(result, message, damage = null) {
    super(damage?.what ? `${message} (${damage.what})` : message);
    this.name = 'RuvoError';
    this.code = RESULT_NAMES.get(result) ?? `RUVO_RESULT_${result}`;
    this.result = result;
    // Where the damage lies, for damaged and cut streams; else null.
    this.frame = damage ? damage.frame : null;
    this.offset = damage ? damage.offset : null;
    this.pcmFramesDelivered = damage ? damage.pcmFramesDelivered : null;
  }
}
