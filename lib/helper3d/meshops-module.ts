// Host side of the mesh engine's WebAssembly module: instantiation with an
// empty import object and the calling sequence of one request.

export interface MeshopsExports {
  memory: WebAssembly.Memory;
  meshops_version(): number;
  meshops_alloc(length: number): number;
  meshops_run(address: number, length: number): number;
  meshops_free_result(record: number): void;
}

export class MeshopsModule {
  private constructor(readonly exports: MeshopsExports) {}

  static fromInstance(instance: WebAssembly.Instance): MeshopsModule {
    const e = instance.exports as unknown as MeshopsExports;
    if (typeof e.meshops_run !== 'function' || typeof e.meshops_version !== 'function' || e.meshops_version() !== 1) {
      throw new Error('mesh wasm: unsupported module');
    }
    return new MeshopsModule(e);
  }

  static async fromBytes(bytes: BufferSource): Promise<MeshopsModule> {
    const { instance } = await WebAssembly.instantiate(bytes, {});
    return MeshopsModule.fromInstance(instance);
  }

  /** Runs one request frame; resolves to the answer bytes or throws the engine's error text. */
  run(request: Uint8Array): Uint8Array {
    const e = this.exports;
    const address = e.meshops_alloc(request.length);
    if (address === 0) throw new Error('mesh wasm: out of memory');
    // Every call may grow the memory and replace its buffer: take fresh views.
    new Uint8Array(e.memory.buffer).set(request, address);
    const record = e.meshops_run(address, request.length);
    if (record === 0) throw new Error('mesh wasm: no result');
    try {
      const words = new DataView(e.memory.buffer, record, 12);
      const at = words.getUint32(0, true);
      const length = words.getUint32(4, true);
      const ok = words.getUint32(8, true);
      const answer = length === 0 ? new Uint8Array(0) : new Uint8Array(e.memory.buffer, at, length).slice();
      if (ok === 0) {
        const text = new TextDecoder().decode(answer);
        throw new Error(text || 'mesh wasm: failed');
      }
      return answer;
    } finally {
      e.meshops_free_result(record);
    }
  }
}
