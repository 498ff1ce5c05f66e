// The choices the module editor offers: a piece's kind and subtype, a
// module's track material and catalogue status.

import { iconFromPath } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import type { SelectOption } from '../toolkit/inputs';

const tr = new Translator('app', 'module-editor');

export const KINDS = [
  'straight',
  'curve',
  'switch',
  'crossing',
  'crossswitch',
  'flex',
  'transition',
  'special',
] as const;

export function kindOptions() {
  return [
    { id: 'straight', text: tr.translate('rail-type-straight', 'Straight track') },
    { id: 'curve', text: tr.translate('rail-type-curve', 'Curved track') },
    { id: 'switch', text: tr.translate('rail-type-switch', 'Switch') },
    { id: 'crossing', text: tr.translate('rail-type-crossing', 'Crossing') },
    { id: 'crossswitch', text: tr.translate('rail-type-crossswitch', 'Crossing switch') },
    { id: 'flex', text: tr.translate('rail-type-flex', 'Flex track') },
    { id: 'transition', text: tr.translate('rail-type-transition', 'Transition track') },
    { id: 'special', text: tr.translate('rail-type-special', 'Special track') },
  ];
}

const icon = (path: string) => iconFromPath(path, { width: 24, height: 24, strokeWidth: 8 });

/** The switch subtypes as icon choices, drawn from the throat on the left. */
export function switchTypeOptions(): SelectOption[] {
  return [
    {
      id: 'left',
      text: tr.translate('switch-left', 'Left Switch'),
      icon: icon('M10 60 H90 M10 60 Q55 60 90 25'),
    },
    {
      id: 'right',
      text: tr.translate('switch-right', 'Right Switch'),
      icon: icon('M10 40 H90 M10 40 Q55 40 90 75'),
    },
    {
      id: 'three_way',
      text: tr.translate('switch-three-way', 'Three-Way Switch'),
      icon: icon('M10 50 H90 M10 50 Q55 50 90 15 M10 50 Q55 50 90 85'),
    },
    {
      id: 'curved_left',
      text: tr.translate('switch-curved-left', 'Curved Left Switch'),
      icon: icon('M10 80 Q50 80 90 45 M10 80 Q45 80 75 15'),
    },
    {
      id: 'curved_right',
      text: tr.translate('switch-curved-right', 'Curved Right Switch'),
      icon: icon('M10 20 Q50 20 90 55 M10 20 Q45 20 75 85'),
    },
    {
      id: 'symmetric',
      text: tr.translate('switch-symmetric', 'Symmetric (Y) Switch'),
      icon: icon('M10 50 H35 Q60 50 90 20 M35 50 Q60 50 90 80'),
    },
  ];
}

/** The special subtypes as icon choices. */
export function specialTypeOptions(): SelectOption[] {
  return [
    {
      id: 'turntable',
      text: tr.translate('special-turntable', 'Turntable'),
      icon: icon('M50 10 A40 40 0 1 1 49.9 10 M10 50 H90'),
    },
    {
      id: 'turntable_adapter',
      text: tr.translate('special-turntable-adapter', 'Turntable Adapter'),
      icon: icon('M20 25 Q30 50 20 75 M80 15 Q95 50 80 85 M20 25 L80 15 M20 75 L80 85 M20 50 H88'),
    },
    {
      id: 'bumper_block',
      text: tr.translate('special-bumper-block', 'Bumper Block'),
      icon: icon('M10 50 H75 M75 25 V75 M75 35 H90 M75 65 H90'),
    },
    {
      id: 'transfer_table',
      text: tr.translate('special-transfer-table', 'Transfer Table'),
      icon: icon('M15 15 H85 V85 H15 Z M15 40 H85 M15 60 H85'),
    },
  ];
}

export const MATERIALS = [
  'nickel_silver',
  'brass',
  'steel',
  'zinc',
  'aluminum',
  'other',
  'unknown',
] as const;
export const STATUSES = ['active', 'discontinued', 'deprecated'] as const;

export function materialOptions(): { id: string; text: string }[] {
  return [
    { id: 'nickel_silver', text: tr.translate('material-nickel_silver', 'Nickel Silver') },
    { id: 'brass', text: tr.translate('material-brass', 'Brass') },
    { id: 'steel', text: tr.translate('material-steel', 'Steel') },
    { id: 'zinc', text: tr.translate('material-zinc', 'Zinc') },
    { id: 'aluminum', text: tr.translate('material-aluminum', 'Aluminum') },
    { id: 'other', text: tr.translate('material-other', 'Other') },
    { id: 'unknown', text: tr.translate('material-unknown', 'Unknown') },
  ];
}

export function statusOptions(): { id: string; text: string }[] {
  return [
    { id: 'active', text: tr.translate('status-active', 'Active') },
    { id: 'discontinued', text: tr.translate('status-discontinued', 'Discontinued') },
    { id: 'deprecated', text: tr.translate('status-deprecated', 'Deprecated') },
  ];
}
