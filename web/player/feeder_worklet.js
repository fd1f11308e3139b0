// The player's audio output: plays the chunks of decoded samples the page
// posts (one Float32Array per channel), in order, and reports how many PCM
// frames it has played. A reset (after a seek) drops what is queued; chunks of
// an older generation that arrive late are dropped too.
class RuvoFeeder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;      // PCM frames of queue[0] already played
    this.played = 0;      // PCM frames played in this generation
    this.generation = 0;
    this.reported = 0;
    this.port.onmessage = ({ data }) => {
      if (data.type === 'reset') {
        this.queue = [];
        this.offset = 0;
        this.played = 0;
        this.generation = data.generation;
      } else if (data.type === 'chunk' && data.generation === this.generation) {
        this.queue.push(data.planes);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const size = out[0].length;
    let written = 0;
    while (written < size && this.queue.length > 0) {
      const planes = this.queue[0];
      const take = Math.min(size - written, planes[0].length - this.offset);
      for (let c = 0; c < out.length; c += 1) {
        const plane = planes[Math.min(c, planes.length - 1)];
        out[c].set(plane.subarray(this.offset, this.offset + take), written);
      }
      written += take;
      this.offset += take;
      if (this.offset === planes[0].length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    if (written > 0 && this.played === 0) {
      this.port.postMessage({ type: 'started', generation: this.generation });
    }
    this.played += written;
    // About twenty reports a second, and one when the queue runs dry.
    if (this.played - this.reported >= sampleRate / 20 || (written < size && this.played !== this.reported)) {
      this.reported = this.played;
      this.port.postMessage({ type: 'played', generation: this.generation, played: this.played,
        starved: written < size });
    }
    return true;
  }
}

registerProcessor('ruvo-feeder', RuvoFeeder);
