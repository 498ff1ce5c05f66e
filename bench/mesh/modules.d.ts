// Benchmark-only reference libraries that come without type declarations.
declare module 'pngjs' {
  export const PNG: {
    sync: { read(buffer: Uint8Array): { width: number; height: number; data: Uint8Array } };
  };
}
declare module 'three' {
  export class BufferGeometry {
    setAttribute(name: string, attribute: unknown): this;
    getAttribute(name: string): { count: number };
  }
  export class Float32BufferAttribute {
    constructor(array: Float32Array, itemSize: number);
  }
  export class Mesh {
    constructor(geometry: BufferGeometry);
  }
}
declare module 'three/examples/jsm/loaders/STLLoader.js' {
  export class STLLoader {
    parse(data: ArrayBuffer | string): import('three').BufferGeometry;
  }
}
declare module 'three/examples/jsm/exporters/STLExporter.js' {
  export class STLExporter {
    parse(scene: unknown, options: { binary: true }): DataView;
  }
}
