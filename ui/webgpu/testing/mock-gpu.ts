// A recording stand-in for the WebGPU API, enough for the renderer's logic
// to run under Node: adapter, device, queue, buffers, textures, pipelines,
// command encoders and render passes that keep every call, and a canvas with
// a WebGPU context. Failures are injected per pipeline label.

export interface MockBuffer {
  kind: 'buffer';
  label: string;
  size: number;
  usage: number;
  destroyed: boolean;
  destroy(): void;
}
export interface MockTexture {
  kind: 'texture';
  label: string;
  descriptor: GPUTextureDescriptor;
  destroyed: boolean;
  createView(d?: GPUTextureViewDescriptor): { kind: 'view'; texture: MockTexture };
  destroy(): void;
}
export interface MockPipeline {
  kind: 'pipeline';
  label: string;
  descriptor: GPURenderPipelineDescriptor;
}
export interface MockBindGroup {
  kind: 'bindGroup';
  label: string;
  layout: unknown;
  entries: GPUBindGroupEntry[];
}

export type PassCommand =
  | { op: 'setPipeline'; pipeline: MockPipeline }
  | { op: 'setBindGroup'; index: number; group: MockBindGroup; offsets: number[] }
  | { op: 'setVertexBuffer'; slot: number; buffer: MockBuffer; offset: number }
  | { op: 'setIndexBuffer'; buffer: MockBuffer; format: GPUIndexFormat }
  | { op: 'setScissorRect'; x: number; y: number; width: number; height: number }
  | { op: 'setBlendConstant'; color: GPUColor }
  | { op: 'drawIndexed'; indexCount: number; instanceCount: number; firstIndex: number }
  | { op: 'draw'; vertexCount: number; instanceCount: number };

export interface MockPass {
  descriptor: GPURenderPassDescriptor;
  commands: PassCommand[];
  ended: boolean;
}

/** One draw with the state bound when it was issued (a draw without indices counts its vertices). */
export interface DrawRecord {
  pipeline: string;
  indexed: boolean;
  indexCount: number;
  instanceCount: number;
  firstIndex: number;
  groups: Map<number, { group: MockBindGroup; offsets: number[] }>;
  vertexBuffers: Map<number, { buffer: MockBuffer; offset: number }>;
  indexBuffer: MockBuffer | null;
}

export function drawsOf(pass: MockPass): DrawRecord[] {
  const out: DrawRecord[] = [];
  let pipeline = '';
  const groups = new Map<number, { group: MockBindGroup; offsets: number[] }>();
  const vertexBuffers = new Map<number, { buffer: MockBuffer; offset: number }>();
  let indexBuffer: MockBuffer | null = null;
  for (const c of pass.commands) {
    if (c.op === 'setPipeline') pipeline = c.pipeline.label;
    else if (c.op === 'setBindGroup') groups.set(c.index, { group: c.group, offsets: c.offsets });
    else if (c.op === 'setVertexBuffer')
      vertexBuffers.set(c.slot, { buffer: c.buffer, offset: c.offset });
    else if (c.op === 'setIndexBuffer') indexBuffer = c.buffer;
    else if (c.op === 'drawIndexed' || c.op === 'draw')
      out.push({
        pipeline,
        indexed: c.op === 'drawIndexed',
        indexCount: c.op === 'drawIndexed' ? c.indexCount : c.vertexCount,
        instanceCount: c.instanceCount,
        firstIndex: c.op === 'drawIndexed' ? c.firstIndex : 0,
        groups: new Map(groups),
        vertexBuffers: new Map(vertexBuffers),
        indexBuffer,
      });
  }
  return out;
}

export interface WriteRecord {
  buffer: MockBuffer;
  offset: number;
  data: Float32Array | Uint8Array | Uint16Array | Uint32Array;
}

export interface MockDeviceOptions {
  alignment?: number;
  /** Pipelines whose label this accepts are refused. */
  failPipeline?: (label: string) => boolean;
  /** Compilation messages answered for every module; undefined gives an info without a list. */
  compilationMessages?: GPUCompilationMessage[] | null;
}

function toArray(
  data: BufferSource | SharedArrayBuffer,
  dataOffset = 0,
  size?: number,
): WriteRecord['data'] {
  if (data instanceof Float32Array)
    return data.slice(dataOffset, size === undefined ? undefined : dataOffset + size);
  if (data instanceof Uint16Array || data instanceof Uint32Array)
    return data.slice(dataOffset, size === undefined ? undefined : dataOffset + size);
  if (ArrayBuffer.isView(data))
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice(
      dataOffset,
      size === undefined ? undefined : dataOffset + size,
    );
  return new Uint8Array(data as ArrayBuffer).slice(dataOffset);
}

export class MockDevice {
  readonly limits: { minUniformBufferOffsetAlignment: number };
  readonly buffers: MockBuffer[] = [];
  readonly textures: MockTexture[] = [];
  readonly pipelines: MockPipeline[] = [];
  readonly writes: WriteRecord[] = [];
  readonly passes: MockPass[] = [];
  readonly submits: number[] = [];
  readonly modules: { label: string; code: string }[] = [];
  /** Pipeline labels in the order their creation was asked. */
  readonly pipelineOrder: string[] = [];
  destroyed = false;
  readonly lost: Promise<GPUDeviceLostInfo>;
  private resolveLost!: (info: GPUDeviceLostInfo) => void;
  private listeners: ((e: Event) => void)[] = [];
  onuncapturederror: ((e: Event) => void) | null = null;
  readonly queue: {
    writeBuffer: (
      b: MockBuffer,
      o: number,
      d: BufferSource,
      dataOffset?: number,
      size?: number,
    ) => void;
    writeTexture: (...args: unknown[]) => void;
    submit: (c: unknown[]) => void;
  };
  private options: MockDeviceOptions;

  constructor(options: MockDeviceOptions = {}) {
    this.options = options;
    this.limits = { minUniformBufferOffsetAlignment: options.alignment ?? 256 };
    this.lost = new Promise((ok) => (this.resolveLost = ok));
    this.queue = {
      writeBuffer: (buffer, offset, data, dataOffset, size) =>
        this.writes.push({ buffer, offset, data: toArray(data, dataOffset, size) }),
      writeTexture: () => {},
      submit: (c) => this.submits.push(c.length),
    };
  }

  /** The device is lost for the reason given (as the engine would report it). */
  lose(reason: GPUDeviceLostReason | 'unknown' = 'unknown', message = 'test'): void {
    this.resolveLost({ reason: reason as GPUDeviceLostReason, message } as GPUDeviceLostInfo);
  }

  destroy(): void {
    this.destroyed = true;
    this.lose('destroyed', 'destroyed');
  }

  addEventListener(_type: string, listener: (e: Event) => void): void {
    this.listeners.push(listener);
  }
  /** Sends an uncaptured error to the listeners. */
  raise(error: unknown): void {
    for (const l of this.listeners) l({ error } as unknown as Event);
  }

  createBuffer(d: GPUBufferDescriptor): MockBuffer {
    const b: MockBuffer = {
      kind: 'buffer',
      label: d.label ?? '',
      size: d.size,
      usage: d.usage,
      destroyed: false,
      destroy() {
        this.destroyed = true;
      },
    };
    this.buffers.push(b);
    return b;
  }
  createTexture(d: GPUTextureDescriptor): MockTexture {
    const t: MockTexture = {
      kind: 'texture',
      label: d.label ?? '',
      descriptor: d,
      destroyed: false,
      createView() {
        return { kind: 'view', texture: t };
      },
      destroy() {
        this.destroyed = true;
      },
    };
    this.textures.push(t);
    return t;
  }
  createSampler(d?: GPUSamplerDescriptor): object {
    return { kind: 'sampler', descriptor: d };
  }
  createBindGroupLayout(d: GPUBindGroupLayoutDescriptor): object {
    return { kind: 'bindGroupLayout', label: d.label, entries: d.entries };
  }
  createPipelineLayout(d: GPUPipelineLayoutDescriptor): object {
    return { kind: 'pipelineLayout', groups: d.bindGroupLayouts };
  }
  createBindGroup(d: GPUBindGroupDescriptor): MockBindGroup {
    return {
      kind: 'bindGroup',
      label: d.label ?? '',
      layout: d.layout,
      entries: [...(d.entries as GPUBindGroupEntry[])],
    };
  }
  createShaderModule(d: GPUShaderModuleDescriptor): object {
    this.modules.push({ label: d.label ?? '', code: d.code });
    const messages = this.options.compilationMessages;
    return {
      kind: 'module',
      label: d.label,
      getCompilationInfo: async () => (messages === null ? {} : { messages: messages ?? [] }),
    };
  }
  async createRenderPipelineAsync(d: GPURenderPipelineDescriptor): Promise<MockPipeline> {
    const label = d.label ?? '';
    this.pipelineOrder.push(label);
    if (this.options.failPipeline?.(label)) throw new Error('refused ' + label);
    const p: MockPipeline = { kind: 'pipeline', label, descriptor: d };
    this.pipelines.push(p);
    return p;
  }
  createCommandEncoder(): object {
    return {
      beginRenderPass: (descriptor: GPURenderPassDescriptor) => {
        const pass: MockPass = { descriptor, commands: [], ended: false };
        this.passes.push(pass);
        return {
          setPipeline: (pipeline: MockPipeline) =>
            pass.commands.push({ op: 'setPipeline', pipeline }),
          setBindGroup: (index: number, group: MockBindGroup, offsets: number[] = []) =>
            pass.commands.push({ op: 'setBindGroup', index, group, offsets: [...offsets] }),
          setVertexBuffer: (slot: number, buffer: MockBuffer, offset = 0) =>
            pass.commands.push({ op: 'setVertexBuffer', slot, buffer, offset }),
          setIndexBuffer: (buffer: MockBuffer, format: GPUIndexFormat) =>
            pass.commands.push({ op: 'setIndexBuffer', buffer, format }),
          drawIndexed: (indexCount: number, instanceCount = 1, firstIndex = 0) =>
            pass.commands.push({ op: 'drawIndexed', indexCount, instanceCount, firstIndex }),
          draw: (vertexCount: number, instanceCount = 1) =>
            pass.commands.push({ op: 'draw', vertexCount, instanceCount }),
          setScissorRect: (x: number, y: number, width: number, height: number) =>
            pass.commands.push({ op: 'setScissorRect', x, y, width, height }),
          setBlendConstant: (color: GPUColor) =>
            pass.commands.push({ op: 'setBlendConstant', color }),
          end: () => {
            pass.ended = true;
          },
        };
      },
      finish: () => ({ kind: 'commandBuffer' }),
    };
  }

  /** The passes since the given count: those of the frames drawn after it. */
  passesSince(count: number): MockPass[] {
    return this.passes.slice(count);
  }
}

export class MockContext {
  configured: GPUCanvasConfiguration | null = null;
  unconfigured = false;
  failTexture = false;
  constructor(private device: () => MockDevice | null) {}
  configure(c: GPUCanvasConfiguration): void {
    this.configured = c;
  }
  unconfigure(): void {
    this.unconfigured = true;
  }
  getCurrentTexture(): MockTexture {
    if (this.failTexture) throw new Error('no texture');
    const d = this.device();
    if (!d) throw new Error('not configured');
    return d.createTexture({
      label: 'swap chain',
      size: [1, 1],
      format: 'rgba8unorm',
      usage: 0x10,
    });
  }
}

export interface MockCanvas {
  width: number;
  height: number;
  context: MockContext;
  getContext(kind: string): unknown;
  isConnected?: boolean;
}

/** The engine's entry point with an adapter that hands out mock devices. */
export class MockGpu {
  readonly devices: MockDevice[] = [];
  options: MockDeviceOptions;
  /** When set, the next device requests wait on it (to order events in tests). */
  gate: Promise<void> | null = null;
  constructor(options: MockDeviceOptions = {}) {
    this.options = options;
  }
  get device(): MockDevice {
    return this.devices[this.devices.length - 1];
  }
  requestAdapter = async (): Promise<unknown> => ({
    requestDevice: async () => {
      if (this.gate) await this.gate;
      const d = new MockDevice(this.options);
      this.devices.push(d);
      return d;
    },
  });
  getPreferredCanvasFormat = (): GPUTextureFormat => 'rgba8unorm';

  canvas(width = 64, height = 64): MockCanvas {
    const context = new MockContext(() => this.device ?? null);
    return {
      width,
      height,
      context,
      getContext: (kind: string) => (kind === 'webgpu' ? context : null),
    };
  }
}
