// The plan editor core: the vector editor with its interaction states, the
// edit-mode base and the host a mode edits through, handles and gizmos, and
// the canvas side that puts the editor on the page. Snapping has its own
// surface in ./snapping. The insert palette, the shared widgets, the clipboard
// and what is dropped on the page come with it.

export { VectorEditor, EDITOR_LAYERS, type EditorDisplay, type VectorEditorOptions, type ViewModeName, type PointerEventInfo } from './vector-editor';
export { EditorCanvas, defaultRendererFactories, type EditorCanvasOptions } from './editor-canvas';
export { EditMode, type EditorHost, type ContextMenuEntry, type ViewKind } from './edit-mode';
export { inertServices, type EditorHooks, type EditorServices } from './hooks';
export { EditModeManager, offeredModes, type ModeWindows, type ModeChooserView, type ResumeRequest, type SingleElementEditor } from './edit-modes';
export { EditorCommands, ALIGNMENT_OPTIONS, alignOffset, forwardToMode, type AlignMode, type TransformKind } from './commands';
export { contextMenuEntries, ContextMenuProviders, DEVELOPER_SEPARATOR_ID, type ContextMenuProvider, type ContextMenuSource } from './context-menu';
export { createEditorKit, editorKitOf, toolbarOf, ToolCommands, type CanvasHost, type DrawingColours, type EditorKit, type EditorKitOptions, type EditorTool, type ToolbarButton, type ToolbarEntry } from './kit';
export { ModeChooser, modeChooserButtons, type ChooserButton } from './mode-chooser';
export { installEditorWindows, PageModeWindows, PopupContextMenu } from './editor-windows';
export { toolWindowPanels, type FloatingPanel, type FloatingPanelFactory, type FloatingPanelOptions } from './floating-panel';
export { modifiersOf, type Modifiers, type HeldKeys } from './modifiers';
export { editorSettings, EDITOR_SETTING_DEFAULTS, type EditorSettings } from './editor-settings';
export { pageClock, TrackedClock, type EditorClock } from './clock';
export type { EditorView, ScreenPoint } from './view-port';
export type { InteractionStateName } from './states';
export { HandleBase, PointHandle, RotationHandle, normaliseAngle } from './handles/handle-base';
export { ClickShape, handleShape, handleStyle, handleSizePixels, defaultHandleColors, highlightHandleColors, type HandleColors } from './handles/handle-shapes';
export { layoutHandles, applyHandleLayout } from './handles/handle-layout';
export { createAxisResizeHandles } from './handles/axis-resize';
export { ResizeGrips, gripSizeKind, toElementUnits, fromElementUnits, lengthToElementUnits } from './handles/resize-grips';
export { HintOverlay, drawPolyline } from './handles/hint-overlay';
export { ElementSnapshotHistory } from './handles/snapshot-history';
export { InstrumentPanel, type InstrumentAction } from './handles/instrument-panel';
export { TOOL_GROUPS, InsertToolRegistry, insertTools, registerInsertTool, registerInsertTools, insertToolsOfGroup, insertToolForType, activateInsertTool, type InsertTool, type ToolGroup } from './palette';
export { ToolWindow, rememberWindowPosition, rememberWindowSize } from './tool-window';
export { CoordinateInput, AbsoluteAngleInput, AnchorPointSelector, ScrollBar, type AngleReference, type AnchorKind } from './widgets';
export { EditorClipboard, copySelection, pasteItemsFromRecord, pasteItemsFromEvent, pasteItemsFromPlatform, pastedElementsHandler, type ClipboardCodec, type PasteItem } from './clipboard';
export { startExternalDrag, setPageDropHandler, type PageDrop, type PageDropHandler } from './drop';
export { EditorViewSettings, PlanTimeClock, saveViewState, restoreViewState, viewStateFromConfig, viewStateToConfig, fitOrbit, type ViewState, type ViewCamera, type ClockMode } from './view-settings';
export { computeLighting, lightConditions, eclipseFactor, dayFactor, backgroundColor, defaultLighting, type LightingState, type Lighting } from './lighting';
export { PlanViewAids, VIEW_AID_SETTING_DEFAULTS } from './view-aids';
export { Ruler, RulerController, rulerLabelStep } from './rulers';
export { drawnGridStep } from './grid';
export { GuidelineEditor } from './guidelines';
export { PlanScrollBars } from './scroll-bars';
export { BlinkingMarker, TransientEffects, type TransientEffect } from './effects';
export { BusyIndicators, cogPlacement } from './busy-indicators';
export { LocalPresenceBroadcaster, presenceColor } from './presence';
export { usedColors } from './color-stats';
export { LookOffsets, chooseRideTarget, drivableElements } from './ride';
