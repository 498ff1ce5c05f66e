// The side panel of the parametric element editor: the element's properties
// panel in the mode's window. Field changes and variant changes go to the
// mode, which records them as steps of its own history; the mode refreshes
// the panel after undo, redo and handle drags, and builds it anew when the
// element's parameters were replaced (a restored snapshot) or its variant
// changed.

import type { ParametricElement } from '../document/parametric';
import { setVisibilityPredicate, type ParamEditorFactory } from '../toolkit/config-panel';
import type { TextureStoreLike } from '../toolkit/texture-widgets';
import { addClass, Panel } from '../toolkit/widget';
import { ParametricPropertiesPanel } from './properties-panel';

export interface SidePanelHost {
  /** After a field wrote a value. */
  fieldChanged(): void;
  /** After another variant was chosen (the element's kind is set already). */
  variantChanged(): void;
  /** After lengths switched between model and real-world scale. */
  scaleDisplayChanged?(modelScale: boolean): void;
}

export class ParametricSidePanel {
  private readonly body: Panel;
  private properties: ParametricPropertiesPanel | null = null;
  private element: ParametricElement;
  /** Set between a variant's report and the field change the panel reports after it. */
  private variantReported = false;
  /** The parameter set the fields were built over. */
  private builtOver: unknown = null;

  constructor(
    private readonly page: HTMLElement,
    element: ParametricElement,
    private readonly mode: SidePanelHost,
    private readonly textures: TextureStoreLike | null = null,
    /** Editors of the mode's own by type code or key tag. */
    private readonly extraFields: ReadonlyMap<string, ParamEditorFactory> | null = null,
    /** Keys the mode never shows, beyond those the element says do not apply. */
    private readonly shows: ((name: string) => boolean) | null = null,
  ) {
    this.element = element;
    this.body = addClass(new Panel(2), 'no-height', 'parametric-side-panel');
    page.appendChild(this.body.getElement());
    this.build();
  }

  get current(): ParametricPropertiesPanel | null {
    return this.properties;
  }

  private build(): void {
    this.properties?.dispose();
    this.builtOver = this.element.parameters;
    this.properties = new ParametricPropertiesPanel(this.body, this.element, {
      textures: this.textures,
      onChange: () => {
        // A variant change is one step of its own, not followed by a field change.
        if (this.variantReported) this.variantReported = false;
        else this.mode.fieldChanged();
      },
      onVariantChange: () => {
        this.variantReported = true;
        this.mode.variantChanged();
      },
      onScaleDisplay: (m) => this.mode.scaleDisplayChanged?.(m),
      ...(this.extraFields ? { extraFields: this.extraFields } : {}),
    });
    const shows = this.shows;
    if (shows) {
      const e = this.element;
      setVisibilityPredicate(this.properties.config, (def) => e.isParameterShown(def.name) && shows(def.name));
      this.properties.config.update();
    }
  }

  /** The fields show the stored values again; a panel over replaced parameters is built anew. */
  update(): void {
    const p = this.properties;
    if (!p) return;
    if (this.builtOver !== this.element.parameters) this.build();
    else p.update();
  }

  /** Builds the rows and fields again (another variant offers other keys). */
  rebuild(element: ParametricElement = this.element): void {
    this.element = element;
    this.build();
  }

  dispose(): void {
    this.properties?.dispose();
    this.properties = null;
    this.body.getElement().remove();
  }
}
