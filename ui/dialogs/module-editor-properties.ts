// The module editor window's right column: the properties of the piece being
// edited and its settings.

import { buildElement } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { Rail } from '../track/rail';
import { Button } from '../toolkit/buttons';
import { promptForText, showDialog, showWarningMessage } from '../toolkit/dialogs';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import { selectModulesDialog } from './module-selection';
import { kindOptions, specialTypeOptions, switchTypeOptions } from './module-editor-choices';
import { infoEditable, type InfoField } from './module-editor-state';
import { actionButton, row, type EditorWindow } from './module-editor-panes';

const tr = new Translator('app', 'module-editor');

/** A label and the widget that edits its value. */
function editable(label: string, widget: HTMLElement): HTMLElement {
  const r = buildElement('div', {
    class: 'left-content-right center no-height module-editor-row',
  });
  const l = buildElement('span', { class: 'content' });
  l.textContent = label;
  r.append(l, widget);
  return r;
}

/** The piece's properties, each editable one with its widget, and its settings. */
export class PropertiesPane {
  readonly root = buildElement('div', { class: 'module-editor-properties' });

  constructor(private readonly w: EditorWindow) {
    this.root.style.cssText = 'width:20em;flex:0 0 auto;overflow:auto;max-height:100%';
  }

  draw(): void {
    const props = this.root;
    props.replaceChildren();
    const p = this.w.state.piece();
    if (!p) return;
    const routes = [...p.routeElements.values()]
      .map((r) => r.id + ': ' + r.a + ' → ' + r.b)
      .join(', ');
    const routesRow = row(tr.translate('routes', 'Routes'), routes || '-');
    props.append(
      row(tr.translate('id', 'ID'), p.id),
      row(tr.translate('module', 'Module'), this.w.state.module?.name ?? ''),
      editable(tr.translate('rail-type', 'Rail Type'), this.kindChoice(p)),
      ...(p.kind === 'switch' || p.kind === 'special'
        ? [editable(tr.translate('rail-subtype', 'Type'), this.subtypeChoice(p))]
        : []),
      editable(tr.translate('length', 'Length'), this.infoInput(p, 'length')),
      editable(tr.translate('radius', 'Radius'), this.infoInput(p, 'radius')),
      editable(tr.translate('angle', 'Angle'), this.infoInput(p, 'angle')),
      editable(tr.translate('remark', 'Remark'), this.remarkInput(p)),
      ...(p.kind === 'transition'
        ? [editable(tr.translate('transition-to', 'Transition to:'), this.transitionButton(p))]
        : []),
      editable(tr.translate('mirror-image', 'Mirror image:'), this.mirrorChoice(p)),
      routesRow,
      row(tr.translate('settings', 'Settings'), [...p.settings.keys()].join(', ') || '-'),
    );
    routesRow.classList.add('module-editor-routes');
    props.appendChild(this.settingsEditor(p));
  }

  /** Another kind can have another subtype, so the properties are drawn again. */
  private kindChoice(p: Rail): HTMLElement {
    const choice = new SingleSelect(kindOptions());
    choice.ariaLabel = tr.translate('rail-type', 'Rail Type');
    choice.setValue(p.kind, true);
    choice.onChange((kind) => {
      if (kind) this.w.state.setKind(kind);
      this.draw();
    });
    choice.getElement().setAttribute('data-field', 'rail-type');
    return choice.getElement();
  }

  private subtypeChoice(p: Rail): HTMLElement {
    const choice = new SingleSelect(
      p.kind === 'switch' ? switchTypeOptions() : specialTypeOptions(),
    );
    choice.ariaLabel = tr.translate('rail-subtype', 'Type');
    choice.setValue(p.subtype(), true);
    choice.onChange((sub) => sub && this.w.state.setSubtype(sub));
    choice.getElement().setAttribute('data-field', 'rail-subtype');
    return choice.getElement();
  }

  /** The catalogue's figure texts, editable where the kind has that figure. */
  private infoInput(p: Rail, which: InfoField): HTMLElement {
    const input = new StringInput();
    input.setValue(
      (which === 'length' ? p.infoLength : which === 'radius' ? p.infoRadius : p.infoAngle) ?? '',
      true,
    );
    input.setDisabled(!infoEditable(p.kind, which));
    input.onChange((text) => this.w.state.setInfo(which, text));
    input.getElement().setAttribute('data-field', 'info-' + which);
    return input.getElement();
  }

  private remarkInput(p: Rail): HTMLElement {
    const input = new StringInput();
    input.setValue(p.remark ?? '', true);
    input.onChange((text) => this.w.state.setRemark(text));
    input.getElement().setAttribute('data-field', 'remark');
    return input.getElement();
  }

  /** The modules a transition piece leads to, chosen in the module selection. */
  private transitionButton(p: Rail): HTMLElement {
    const { host, state } = this.w;
    const b = new Button(
      p.transitionTargets.length ? p.transitionTargets.join(', ') : tr.translate('none', '(none)'),
    );
    b.onClick(
      () =>
        void selectModulesDialog(host.store, p.transitionTargets, 'several', {
          settings: host.settings,
          saveSettings: host.saveSettings,
        }).then((chosen) => {
          if (!chosen) return;
          state.setTransitionTargets(chosen);
          this.draw();
        }),
    );
    b.getElement().setAttribute('data-field', 'transition-to');
    return b.getElement();
  }

  private mirrorChoice(p: Rail): HTMLElement {
    const others = (this.w.state.module?.pieces() ?? [])
      .map((x) => x.id)
      .filter((id) => id !== p.id)
      .sort((a, b) => a.localeCompare(b));
    const choice = new SingleSelect([
      { id: '', text: tr.translate('mirror-none', '(not declared)') },
      { id: p.id, text: tr.translate('mirror-itself', '(itself, turned)') },
      ...others.map((id) => ({ id, text: id })),
    ]);
    choice.setValue(p.mirror ?? '', true);
    choice.onChange((id) => this.w.state.setMirror(id ? id : null));
    choice.getElement().setAttribute('data-field', 'mirror');
    return choice.getElement();
  }

  /** The piece's settings: one chosen, its entries each with a choice of the exit connector. */
  private settingsEditor(p: Rail): HTMLElement {
    const w = this.w;
    const box = buildElement('fieldset', { class: 'module-editor-settings' });
    const legend = buildElement('legend');
    legend.textContent = tr.translate('settings', 'Settings');
    box.appendChild(legend);
    const ids = [...p.settings.keys()];
    if (!w.chosenSetting || !p.settings.has(w.chosenSetting)) w.chosenSetting = ids[0] ?? null;
    box.appendChild(this.settingActions(ids));
    box.append(...this.exitChoices(p));
    return box;
  }

  /** The choice of the setting, and adding one or deleting the chosen one. */
  private settingActions(ids: string[]): HTMLElement {
    const w = this.w;
    const actions = buildElement('div', { class: 'left-content-right center no-height' });
    const chosen = w.chosenSetting;
    if (chosen) {
      const choice = new SingleSelect(ids.map((id) => ({ id, text: id })));
      choice.setValue(chosen, true);
      choice.getElement().setAttribute('data-field', 'setting');
      choice.onChange((id) => {
        w.chosenSetting = id ?? null;
        this.draw();
        w.highlightSetting();
      });
      actions.appendChild(choice.getElement());
    }
    const addSetting = actionButton(
      w.host,
      'add-setting',
      tr.translate('add-setting', 'Add Setting'),
      () => this.addSetting(),
    );
    actions.appendChild(addSetting.getElement());
    if (chosen) {
      const deleteSetting = actionButton(
        w.host,
        'delete-setting',
        tr.translate('delete-setting', 'Delete Setting'),
        () => this.deleteSetting(chosen),
      );
      actions.appendChild(deleteSetting.getElement());
    }
    return actions;
  }

  private async addSetting(): Promise<void> {
    const name = await promptForText(
      tr.translate('add-setting-prompt', 'Enter new setting name:'),
      '',
      tr.translate('add-setting', 'Add Setting'),
    );
    if (!name) return;
    if (!this.w.state.addSetting(name)) {
      await showWarningMessage(tr.translate('setting-exists', 'Setting already exists!'));
      return;
    }
    this.w.chosenSetting = name.trim();
    this.draw();
  }

  private async deleteSetting(name: string): Promise<void> {
    const text = buildElement('div');
    text.textContent = fillPlaceholders(
      tr.translate(
        'delete-setting-confirm',
        'Are you sure you want to delete the setting "{setting}"?',
      ),
      { setting: name },
    );
    if (
      (await showDialog(tr.translate('delete-setting', 'Delete Setting'), text, [
        'CLOSE',
        'OK',
      ])) !== 'OK'
    )
      return;
    this.w.state.deleteSetting(name);
    this.w.chosenSetting = null;
    this.draw();
  }

  /** Each entry connector of the chosen setting with the exit it leads to. */
  private exitChoices(p: Rail): HTMLElement[] {
    const w = this.w;
    const setting = w.chosenSetting ? p.settings.get(w.chosenSetting) : undefined;
    const connectors = [...p.connectors.keys()].map((id) => ({ id, text: id }));
    return [...(setting?.pairs ?? [])].map(([from, to]) => {
      const entry = buildElement('div', {
        class: 'left-content-right center no-height module-editor-setting-entry',
      });
      const label = buildElement('span', { class: 'content' });
      label.textContent = from + ' →';
      const exit = new SingleSelect(connectors);
      exit.setValue(to, true);
      exit.getElement().setAttribute('data-field', 'exit-' + from);
      exit.onChange((id) => {
        if (id) w.state.setExit(setting!.id, from, id);
      });
      entry.append(label, exit.getElement());
      return entry;
    });
  }
}
