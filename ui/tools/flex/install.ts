// Flex track: the Bezier and the straight flex editors, and the Flex submenu of one flex piece.

import type { EditorKit } from '../../editor/kit';
import { isBezierFlex, isStraightFlex } from '../../track/flex-editing';
import { RefExt } from '../../track/placed';
import type { Tool, ToolServices } from '../services';
import { snapDistanceOf } from '../track-laying/insertion-host';
import { FlexEditor, FlexStraightEditor, flexEntries, trackToolsHost } from './flex-tools';

export const flexTool: Tool = {
  id: 'flex',
  install(kit: EditorKit, services: ToolServices): void {
    const snapDistance = (): number => snapDistanceOf(services);
    kit.registerElementEditor((e) => (e instanceof RefExt && isBezierFlex(e) ? new FlexEditor(snapDistance) : null));
    kit.registerElementEditor((e) => (e instanceof RefExt && isStraightFlex(e) ? new FlexStraightEditor(snapDistance) : null));
    const host = trackToolsHost(kit, services);
    kit.contextMenus.register((selection) => flexEntries(selection, host));
  },
};
