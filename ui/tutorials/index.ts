// The tutorials: teaching bubbles that explain the interface one control at a time.

export {
  closeTeaching,
  isTeachingActive,
  nextTeachingStep,
  previousTeachingStep,
  showTeaching,
  type TeachingRequest,
  type TeachingStep,
} from './teaching';
export {
  installTeachingServices,
  markTeachingSeen,
  resetTeachings,
  setTeachingsDisabled,
  teachingSeen,
  teachingsDisabled,
  type TeachingServices,
} from './teaching-settings';
export { functionSelectorTeaching } from './function-selector';
