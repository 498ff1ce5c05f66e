// The settings of the main window's frame: the toolbars' stored states, the quick-pick bar,
// loading into new tabs, the scale of new plans and the example dialog's last category.

import { declareBooleanSetting, declareFloatSetting, declareIntegerSetting, declareSelectSetting, declareStringSetting, ensureGroup, ensureSubGroup, type SettingOption, type SettingsRegistry } from '../foundation/settings';
import { LEFT_TOOLBAR_SETTING, RIGHT_PANEL_SETTING } from './side-panels';

export const LOAD_IN_NEW_TAB_CHOICES = ['always', 'if-modified', 'ask-if-modified'] as const;

function app(option: SettingOption, hidden = false): SettingOption {
  option.withScope('app').setTranslationNamespace('app');
  if (hidden) option.setHidden();
  return option;
}

/** Declares the frame's settings; those already declared are left as they are. */
export function registerFrameSettings(registry: SettingsRegistry): void {
  const appearance = registry.groups.get('appearance');
  if (!registry.groups.has('quick-pick')) {
    if (appearance && !appearance.page) ensureSubGroup(registry, appearance, 'quick-pick', 'Quick-pick bar', 'Settings for the Kolmo quick-pick bar');
    else ensureGroup(registry, 'quick-pick', 'Quick-pick bar', 'Settings for the Kolmo quick-pick bar');
  }
  const declare = (id: string, make: () => SettingOption): void => {
    if (!registry.options.has(id)) make();
  };
  declare('showQuickPickBar', () => app(declareBooleanSetting(registry, 'showQuickPickBar', 'quick-pick', 'Display the quick pick bar', undefined, true)));
  declare('openModuleDialogAtStart', () => app(declareBooleanSetting(registry, 'openModuleDialogAtStart', 'general', 'Open module selection dialog on new plan.', undefined, true)));
  declare(LEFT_TOOLBAR_SETTING, () => app(declareIntegerSetting(registry, LEFT_TOOLBAR_SETTING, 'appearance', undefined, undefined, 2, 0, 2), true));
  declare(RIGHT_PANEL_SETTING, () => app(declareBooleanSetting(registry, RIGHT_PANEL_SETTING, 'appearance', undefined, undefined, true), true));
  declare('loadInNewTabBehavior', () =>
    app(
      declareSelectSetting(
        registry,
        'loadInNewTabBehavior',
        LOAD_IN_NEW_TAB_CHOICES.map((id) => ({ id, label: id })),
        'general',
        'Load in new tab',
        undefined,
        'ask-if-modified',
      ),
    ),
  );
  declare('defaultPlanScale', () => app(declareFloatSetting(registry, 'defaultPlanScale', 'editor', undefined, undefined, 87, 1, 1000), true));
  declare('quickPickBarVerticalScroll', () => app(declareBooleanSetting(registry, 'quickPickBarVerticalScroll', 'quick-pick', 'Enable vertical scroll for quick pick bar', undefined, true)));
  declare('quickPickBarDragScroll', () => app(declareBooleanSetting(registry, 'quickPickBarDragScroll', 'quick-pick', 'Enable drag scroll for quick pick bar', undefined, false)));
  declare('examplePlansFolder', () => app(declareStringSetting(registry, 'examplePlansFolder', 'general', undefined, undefined, ''), true));
}
