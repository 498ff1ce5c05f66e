/** A drawn texture file: rows from the top, three (RGB) or four (RGBA) channels a pixel. */
export interface TexturePicture {
  width: number;
  height: number;
  channels: 3 | 4;
  samples: Uint8Array;
}
