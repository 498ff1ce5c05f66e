// A mode for trying the mode machinery on the editor's page: offered for
// every placed element, it takes the first undo itself (as a mode with its
// own steps would) and declines the next, and it counts how often it was
// entered, asked to undo and left.

import { EditMode, type EditorHost, type ViewKind } from '../edit-mode';
import type { Editor } from '../editor';

export interface SampleModeCounts {
  entered: number;
  undone: number;
  left: number;
}

export class SampleMode extends EditMode {
  private ownSteps = 1;
  constructor(private readonly counts: SampleModeCounts) {
    super();
    this.modeId = 'sample';
  }
  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.counts.entered++;
  }
  override undo(): boolean {
    this.counts.undone++;
    if (this.ownSteps === 0) return false;
    this.ownSteps--;
    return true;
  }
  override leave(): void {
    this.counts.left++;
  }
}

/** Offers the sample mode for every element of the editor; answers the counts it keeps. */
export function offerSampleMode(editor: Editor): SampleModeCounts {
  const counts: SampleModeCounts = { entered: 0, undone: 0, left: 0 };
  editor.registerSingleElementEditor(() => new SampleMode(counts));
  return counts;
}
