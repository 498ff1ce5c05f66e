// The track systems taken from the community-kept parameter files: which
// file (and which maker name inside it) is which of our systems, and what
// the file does not say (scale, gauge, whether it is sectional). The files
// give no bedding width, so none is written: the pieces are drawn as wide as
// the scale's default sleepers.
// Read by convert-xtp.mjs, run by hand; its output is systems/ and references/.

export interface XtpSystem {
  /** Our file name under systems/ and references/, without .json. */
  stem: string;
  files: string[];
  /** Only articles whose maker field matches. */
  makerMatch?: RegExp;
  name: string;
  maker: string;
  line: string;
  scale: number;
  system: string;
  tracksize: number;
  roadbed: boolean;
  trackMaterial?: string;
  sectional: boolean;
  /** Published centre distance of parallel tracks, mm, with where it is published. */
  spacing?: number;
  spacingSource?: string;
  manufacturerUrl?: string;
  remarks?: string;
}

const H0 = { scale: 87, system: 'HO', tracksize: 16.5 };
const OO = { scale: 76, system: 'OO', tracksize: 16.5 };
const N = { scale: 160, system: 'N', tracksize: 9 };
const NJ = { scale: 150, system: 'N', tracksize: 9 };
const TT = { scale: 120, system: 'TT', tracksize: 12 };
const Z = { scale: 220, system: 'Z', tracksize: 6.5 };
const O3 = { scale: 48, system: 'O', tracksize: 31.75 };
const O = { scale: 43.5, system: 'O', tracksize: 32 };
const S = { scale: 64, system: 'S', tracksize: 22.43 };
const G = { scale: 22.5, system: 'G', tracksize: 45 };
const G29 = { scale: 29, system: 'G', tracksize: 45 };
const ONE = { scale: 32, system: '1', tracksize: 45 };

type Row = Omit<XtpSystem, 'scale' | 'system' | 'tracksize'>;
const rows = (base: { scale: number; system: string; tracksize: number }, list: Row[]): XtpSystem[] => list.map((r) => ({ ...base, ...r }));

/** The systems, most used first within each scale. */
export const XTP_SYSTEMS: XtpSystem[] = [
  ...rows(H0, [
    { stem: 'h0-maerklin-c', files: ['HO-Marklin C-Track.xtp'], name: 'Märklin C-Gleis H0', maker: 'Märklin', line: 'C-Gleis', roadbed: true, sectional: true },
    { stem: 'h0-maerklin-k', files: ['HO-Marklin K-track.xtp'], name: 'Märklin K-Gleis H0', maker: 'Märklin', line: 'K-Gleis', roadbed: false, sectional: true },
    { stem: 'h0-maerklin-m', files: ['HO-Marklin M-Track.xtp'], name: 'Märklin M-Gleis H0', maker: 'Märklin', line: 'M-Gleis', roadbed: true, sectional: true },
    { stem: 'h0-maerklin-modellgleis', files: ['mrkholde.xtp'], name: 'Märklin Modellgleis H0', maker: 'Märklin', line: 'Modellgleis', roadbed: true, sectional: true },
    { stem: 'h0-roco-geoline', files: ['RocoGeoLineHO.xtp'], name: 'Roco geoLine H0', maker: 'Roco', line: 'geoLine', roadbed: true, sectional: true, trackMaterial: 'nickel_silver' },
    { stem: 'h0-roco-line', files: ['HO-Roco HO Code 83.xtp'], name: 'Roco Line H0', maker: 'Roco', line: 'Roco Line (code 83)', roadbed: false, sectional: true, trackMaterial: 'nickel_silver' },
    { stem: 'h0-fleischmann-profi', files: ['HO-fl-profi.xtp'], makerMatch: /Profi/i, name: 'Fleischmann profi-Gleis H0', maker: 'Fleischmann', line: 'profi-Gleis', roadbed: true, sectional: true },
    { stem: 'h0-fleischmann-modell', files: ['HO-fl-model.xtp'], name: 'Fleischmann Modellgleis H0', maker: 'Fleischmann', line: 'Modellgleis', roadbed: false, sectional: true },
    { stem: 'h0-piko-a', files: ['HO-Piko-A.xtp'], name: 'PIKO A-Gleis H0', maker: 'PIKO', line: 'A-Gleis', roadbed: false, sectional: true },
    { stem: 'h0-piko-a-bettung', files: ['HO-Piko-A Roadbed.xtp'], name: 'PIKO A-Gleis mit Bettung H0', maker: 'PIKO', line: 'A-Gleis mit Bettung', roadbed: true, sectional: true },
    { stem: 'h0-tillig-elite', files: ['TilligH0EliteCode83.xtp'], name: 'Tillig Elite H0', maker: 'Tillig', line: 'Elite (code 83)', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'h0-peco-streamline-100', files: ['HO-Peco-Code100Streamline.xtp'], name: 'Peco Streamline code 100 HO', maker: 'Peco', line: 'Streamline code 100', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'h0-peco-setrack', files: ['HO-Peco-Code100Setrack.xtp'], name: 'Peco Setrack HO', maker: 'Peco', line: 'Setrack code 100', roadbed: false, sectional: true, trackMaterial: 'nickel_silver' },
    { stem: 'h0-peco-streamline-83', files: ['HO-Peco-Code83.xtp'], name: 'Peco Streamline code 83 HO', maker: 'Peco', line: 'Streamline code 83', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'h0-peco-streamline-75', files: ['HO-Peco-Code75Finescale.xtp'], name: 'Peco Streamline code 75 HO', maker: 'Peco', line: 'Streamline code 75', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'h0-peco-streamline-70', files: ['HO-Peco-Code70USA.xtp'], name: 'Peco Streamline code 70 HO', maker: 'Peco', line: 'Streamline code 70 (North American)', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'h0-atlas-code100', files: ['HO-Atlas Code 100 Track.xtp'], name: 'Atlas code 100 HO', maker: 'Atlas', line: 'Code 100 Snap-Track', roadbed: false, sectional: true },
    { stem: 'h0-atlas-code83', files: ['atl83ho.xtp'], name: 'Atlas code 83 HO', maker: 'Atlas', line: 'Code 83', roadbed: false, sectional: true },
    { stem: 'h0-atlas-true-track', files: ['AtlasTrueTrk.xtp'], name: 'Atlas True-Track HO', maker: 'Atlas', line: 'True-Track', roadbed: true, sectional: true },
    { stem: 'h0-bachmann-ez', files: ['HO-Bachmann EZ.xtp'], name: 'Bachmann E-Z Track HO (nickel silver)', maker: 'Bachmann', line: 'E-Z Track', roadbed: true, sectional: true },
    { stem: 'h0-kato-unitrack', files: ['HO-Kato.xtp'], name: 'Kato HO Unitrack', maker: 'Kato', line: 'HO Unitrack', roadbed: true, sectional: true },
    { stem: 'h0-walthers-code83', files: ['HO-Walthers DCC Code 83.xtp'], name: 'Walthers code 83 HO', maker: 'Walthers', line: 'DCC-friendly code 83', roadbed: false, sectional: false },
    { stem: 'h0-walthers-code100', files: ['HO-Walthers DCC Code 100.xtp'], name: 'Walthers code 100 HO', maker: 'Walthers', line: 'DCC-friendly code 100', roadbed: false, sectional: false },
    { stem: 'h0-walthers-code70', files: ['HO-Walthers DCC Code 70.xtp'], name: 'Walthers code 70 HO', maker: 'Walthers', line: 'DCC-friendly code 70', roadbed: false, sectional: false },
    { stem: 'h0-walthers-shinohara-83', files: ['wlthho83.xtp'], name: 'Walthers Shinohara code 83 HO', maker: 'Walthers/Shinohara', line: 'Code 83', roadbed: false, sectional: false },
    { stem: 'h0-walthers-shinohara-100', files: ['wlthho10.xtp'], name: 'Walthers Shinohara code 100 HO', maker: 'Walthers/Shinohara', line: 'Code 100', roadbed: false, sectional: false },
    { stem: 'h0-walthers-power-loc', files: ['HO-Walthers-Power-Loc.xtp'], name: 'Walthers Power-Loc HO', maker: 'Walthers', line: 'Power-Loc', roadbed: true, sectional: true },
    { stem: 'h0-lifelike-power-loc', files: ['HO-LifeLike-Power-Loc.xtp'], name: 'Life-Like Power-Loc HO', maker: 'Life-Like', line: 'Power-Loc', roadbed: true, sectional: true },
    { stem: 'h0-micro-engineering', files: ['HO-MicroEngineering.xtp'], name: 'Micro Engineering HO', maker: 'Micro Engineering', line: 'Code 70 and 83', roadbed: false, sectional: false },
    { stem: 'h0-weinert', files: ['HO-Weinert-Code75.xtp'], name: 'Weinert mein Gleis H0', maker: 'Weinert', line: 'mein Gleis (code 75)', roadbed: false, sectional: false },
    { stem: 'h0-lima', files: ['LimaHO.xtp'], name: 'Lima H0', maker: 'Lima', line: 'H0 track', roadbed: false, sectional: true },
    { stem: 'h0-jouef', files: ['HO-Jouef(Hornby)HO.xtp'], name: 'Jouef H0', maker: 'Jouef', line: 'H0 track', roadbed: false, sectional: true },
    { stem: 'h0-jouef-old', files: ['HO-OldJouefHO100.xtp'], name: 'Jouef H0 (older code 100)', maker: 'Jouef', line: 'older code 100 track', roadbed: false, sectional: true },
    { stem: 'h0-hornby-international', files: ['HO-HornbyHO.xtp'], name: 'Hornby H0', maker: 'Hornby', line: 'H0 track', roadbed: false, sectional: true },
    { stem: 'h0-mehano', files: ['HO-Mehano.xtp'], name: 'Mehano H0', maker: 'Mehano', line: 'H0 track', roadbed: false, sectional: true },
    { stem: 'h0-frateschi', files: ['HO-Frateschi.xtp'], name: 'Frateschi H0', maker: 'Frateschi', line: 'H0 track', roadbed: false, sectional: true },
    { stem: 'h0-trix-express', files: ['HO-TrixExpress Tracks.xtp'], name: 'Trix Express H0', maker: 'Trix', line: 'Trix Express', roadbed: true, sectional: true },
    { stem: 'h0-lionel-maglock', files: ['HO-Lionel MagLock FasTrack.xtp'], name: 'Lionel MagLock FasTrack HO', maker: 'Lionel', line: 'MagLock FasTrack', roadbed: true, sectional: true },
    { stem: 'h0-tillig-luna', files: ['HO-Tillig Luna Tramway.xtp'], name: 'Tillig Luna tram track H0', maker: 'Tillig', line: 'Luna tram track', roadbed: false, sectional: true },
    { stem: 'h0-endo', files: ['HO-EndoRailwayTrackSystem.xtp'], name: 'Endo H0', maker: 'Endo', line: 'H0 track', roadbed: false, sectional: true },
  ]),
  ...rows(OO, [
    { stem: 'oo-hornby', files: ['OO-HornbyOO.xtp'], name: 'Hornby OO', maker: 'Hornby', line: 'OO track', roadbed: false, sectional: true },
    { stem: 'oo-peco-bullhead', files: ['OO-Peco-Code75Bullhead.xtp'], name: 'Peco Bullhead OO', maker: 'Peco', line: 'Streamline Bullhead code 75', roadbed: false, sectional: false },
    { stem: 'oo-dcc-concepts', files: ['OO-DCC Concepts Legacy Realistic Track.xtp'], name: 'DCC Concepts Legacy OO', maker: 'DCC Concepts', line: 'Legacy realistic track', roadbed: false, sectional: false },
    { stem: 'oo-hornby-dublo-2rail', files: ['Hornby Dublo 2 Rail.xtp'], name: 'Hornby Dublo 2-rail OO', maker: 'Hornby Dublo', line: '2-rail track', roadbed: true, sectional: true },
    { stem: 'oo-hornby-dublo-3rail', files: ['hornby3r.xtp'], name: 'Hornby Dublo 3-rail OO', maker: 'Hornby Dublo', line: '3-rail track', roadbed: true, sectional: true },
  ]),
  ...rows(N, [
    { stem: 'n-kato-unitrack', files: ['N-Kato Track and Structures.xtp', 'N-kato-turntable.xtp'], name: 'Kato Unitrack N', maker: 'Kato', line: 'Unitrack', roadbed: true, sectional: true },
    { stem: 'n-fleischmann-piccolo', files: ['flnpicco.xtp'], name: 'Fleischmann piccolo N', maker: 'Fleischmann', line: 'piccolo', roadbed: false, sectional: true },
    { stem: 'n-fleischmann', files: ['N-fl.xtp'], name: 'Fleischmann N (second table)', maker: 'Fleischmann', line: 'N track', roadbed: false, sectional: true },
    { stem: 'n-minitrix', files: ['N-MiniTrix Track.xtp'], name: 'Minitrix N', maker: 'Minitrix', line: 'N track', roadbed: false, sectional: true },
    { stem: 'n-minitrix-code60', files: ['N-MiniTrix Code 60 Concrete Tie Track.xtp'], name: 'Minitrix N code 60 (concrete sleepers)', maker: 'Minitrix', line: 'code 60 track with concrete sleepers', roadbed: false, sectional: true },
    { stem: 'n-arnold', files: ['arnold.xtp'], name: 'Arnold N', maker: 'Arnold', line: 'N track', roadbed: false, sectional: true },
    { stem: 'n-peco-streamline-80', files: ['N-PecoCode80Streamline.xtp'], name: 'Peco Streamline code 80 N', maker: 'Peco', line: 'Streamline code 80', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'n-peco-setrack', files: ['N-PecoCode80Setrack.xtp'], name: 'Peco Setrack N', maker: 'Peco', line: 'Setrack code 80', roadbed: false, sectional: true, trackMaterial: 'nickel_silver' },
    { stem: 'n-peco-streamline-55', files: ['N-PecoCode55Finescale.xtp'], name: 'Peco Streamline code 55 N', maker: 'Peco', line: 'Streamline code 55', roadbed: false, sectional: false, trackMaterial: 'nickel_silver' },
    { stem: 'n-atlas-code80', files: ['N-Atlas Code 80 Track.xtp'], name: 'Atlas code 80 N', maker: 'Atlas', line: 'Code 80', roadbed: false, sectional: true },
    { stem: 'n-atlas-code55', files: ['N-atlasn55.xtp'], name: 'Atlas code 55 N', maker: 'Atlas', line: 'Code 55', roadbed: false, sectional: false },
    { stem: 'n-atlas-true-track', files: ['N-AtlasTrueTrack.xtp'], name: 'Atlas True-Track N', maker: 'Atlas', line: 'True-Track', roadbed: true, sectional: true },
    { stem: 'n-atlas-roco', files: ['N-AtlasRoco Code80 Track.xtp'], name: 'Atlas Roco code 80 N', maker: 'Atlas/Roco', line: 'Code 80', roadbed: false, sectional: true },
    { stem: 'n-bachmann-ez', files: ['N-Bachmann EZ.xtp'], name: 'Bachmann E-Z Track N', maker: 'Bachmann', line: 'E-Z Track', roadbed: true, sectional: true },
    { stem: 'n-lifelike-power-loc', files: ['N-LifeLike Power-Loc.xtp'], name: 'Life-Like Power-Loc N', maker: 'Life-Like', line: 'Power-Loc', roadbed: true, sectional: true },
    { stem: 'n-ibertren', files: ['N-Ibertren.xtp'], name: 'Ibertren N', maker: 'Ibertren', line: 'N track', roadbed: false, sectional: true },
    { stem: 'n-shinohara', files: ['N-Shinohara70.xtp'], name: 'Shinohara code 70 N', maker: 'Shinohara', line: 'Code 70', roadbed: false, sectional: false },
    { stem: 'n-micro-engineering', files: ['N-me.xtp'], name: 'Micro Engineering N', maker: 'Micro Engineering', line: 'Code 55', roadbed: false, sectional: false },
    { stem: 'n-walthers', files: ['N-walthers-n.xtp'], name: 'Walthers N', maker: 'Walthers', line: 'N track', roadbed: false, sectional: false },
    { stem: 'n-british-finescale', files: ['N-BritishFinescaleFineTraxC40.xtp'], name: 'British Finescale FineTrax N', maker: 'British Finescale', line: 'FineTrax code 40', roadbed: false, sectional: false },
    { stem: 'n-kato-unitram', files: ['N-Kato-Unitram.xtp'], name: 'Kato Unitram N', maker: 'Kato', line: 'Unitram', roadbed: true, sectional: true },
    { stem: 'n-modellbahn-union', files: ['N-ModellbahnUnion.xtp'], name: 'Modellbahn Union N', maker: 'Modellbahn Union', line: 'N turntables and sector plates', roadbed: false, sectional: false },
  ]),
  ...rows(NJ, [
    { stem: 'n-tomix-finetrack', files: ['N-Tomix Track.xtp'], name: 'Tomix Fine Track N', maker: 'Tomix', line: 'Fine Track', roadbed: true, sectional: true },
  ]),
  ...rows(TT, [
    { stem: 'tt-tillig-modellgleis', files: ['TilligTTModellGS.xtp'], name: 'Tillig Modellgleis TT', maker: 'Tillig', line: 'Modellgleis', roadbed: false, sectional: true },
    { stem: 'tt-tillig-bettung', files: ['TT-TilligAdvBeddingTrack.xtp'], name: 'Tillig Bettungsgleis TT', maker: 'Tillig', line: 'Bettungsgleis', roadbed: true, sectional: true },
    { stem: 'tt-tillig-pilz', files: ['TT-TilligAdvTT.xtp'], name: 'Tillig Pilz Modellgleis TT', maker: 'Tillig', line: 'Modellgleis (Pilz)', roadbed: false, sectional: true },
    { stem: 'tt-kuehn', files: ['TT-Kuehn.xtp'], name: 'Kuehn TT', maker: 'Kuehn', line: 'TT track', roadbed: true, sectional: true },
    { stem: 'tt-zeuke', files: ['TT-Zeuke.xtp'], name: 'Zeuke Zeukegleis TT', maker: 'Zeuke', line: 'Zeukegleis', roadbed: false, sectional: true },
    { stem: 'tt-berliner', files: ['TT-Berliner.xtp'], name: 'Berliner TT-Bahnen TT', maker: 'Berliner TT-Bahnen', line: 'TT track', roadbed: false, sectional: true },
    { stem: 'tt-roco', files: ['TT-Roco.xtp', 'TT-Roco-Turntable.xtp'], name: 'Roco TT', maker: 'Roco', line: 'TT track', roadbed: false, sectional: true },
    { stem: 'tt-hornby', files: ['TT-Hornby.xtp'], name: 'Hornby TT:120', maker: 'Hornby', line: 'TT:120 track', roadbed: false, sectional: true },
    { stem: 'tt-peco', files: ['TT-Peco.xtp'], name: 'Peco TT:120', maker: 'Peco', line: 'TT:120 track', roadbed: false, sectional: true },
    { stem: 'tt-gaugemaster', files: ['TT-Gaugemaster.xtp'], name: 'Gaugemaster TT:120', maker: 'Gaugemaster', line: 'TT:120 track', roadbed: false, sectional: true },
    { stem: 'tt-modellbahn-union', files: ['TT-ModellbahnUnion.xtp'], name: 'Modellbahn Union TT', maker: 'Modellbahn Union', line: 'TT turntables', roadbed: false, sectional: false },
  ]),
  ...rows(Z, [
    { stem: 'z-maerklin-miniclub', files: ['Z-mrklnz.xtp'], name: 'Märklin mini-club Z', maker: 'Märklin', line: 'mini-club', roadbed: false, sectional: true },
    { stem: 'z-rokuhan', files: ['Z-Rokuhan.xtp'], name: 'Rokuhan Z', maker: 'Rokuhan', line: 'Z track with roadbed', roadbed: true, sectional: true },
    { stem: 'z-micro-trains', files: ['Z-Micro-Trains.xtp'], name: 'Micro-Trains Z', maker: 'Micro-Trains', line: 'Z track', roadbed: false, sectional: true },
    { stem: 'z-atlas', files: ['Z-Atlas55.xtp'], name: 'Atlas Z code 55', maker: 'Atlas', line: 'Z code 55', roadbed: false, sectional: false },
    { stem: 'z-pro-z', files: ['ProZ-Track.xtp'], name: 'Tokyo Marui Pro Z', maker: 'Tokyo Marui', line: 'Pro Z', roadbed: false, sectional: true },
    { stem: 'z-weichen-walter', files: ['Z-Weichen-Walter.xtp'], name: 'Weichen-Walter Z', maker: 'Weichen-Walter', line: 'Z turnouts', roadbed: false, sectional: false },
    { stem: 'z-realzj', files: ['Z-RealZJ Track.xtp'], name: 'RealZJ Z', maker: 'RealZJ', line: 'Z track', roadbed: false, sectional: true },
    { stem: 'z-prim', files: ['Z-Prim Track.xtp'], name: 'Prim Z', maker: 'Prim', line: 'Z track', roadbed: false, sectional: true },
    { stem: 'z-eisen-platz', files: ['Z-Eisen Platz Track.xtp'], name: 'Eisen Platz Z', maker: 'Eisen Platz', line: 'Z track', roadbed: false, sectional: true },
  ]),
  ...rows(O3, [
    { stem: 'o-lionel-fastrack', files: ['O-LionelFasTrack.xtp', 'LionelFasttrack.xtp'], name: 'Lionel FasTrack', maker: 'Lionel', line: 'FasTrack', roadbed: true, sectional: true },
    { stem: 'o-lionel-o', files: ['Lionel-O.xtp'], name: 'Lionel O tubular', maker: 'Lionel', line: 'O tubular track', roadbed: false, sectional: true, trackMaterial: 'steel' },
    { stem: 'o-lionel-o27', files: ['Lionel-O-O27.xtp'], makerMatch: /O-27/, name: 'Lionel O27 tubular', maker: 'Lionel', line: 'O27 tubular track', roadbed: false, sectional: true, trackMaterial: 'steel' },
    { stem: 'o-lionel-super-o', files: ['supero.xtp'], name: 'Lionel Super O', maker: 'Lionel', line: 'Super O', roadbed: false, sectional: true },
    { stem: 'o-mth-realtrax', files: ['O-RealTrax.xtp'], name: 'MTH RealTrax O', maker: 'MTH', line: 'RealTrax', roadbed: true, sectional: true },
    { stem: 'o-atlas-3rail', files: ['O-Atlas3Rrail.xtp'], name: 'Atlas O 3-rail', maker: 'Atlas O', line: '3-rail track', roadbed: false, sectional: true },
    { stem: 'o-atlas-industrial', files: ['O-AtlasIndustrial3Rail.xtp'], name: 'Atlas O Industrial 3-rail', maker: 'Atlas O', line: 'Industrial Rail 3-rail', roadbed: false, sectional: true },
    { stem: 'o-ross', files: ['O-Ross.xtp'], name: 'Ross Custom Switches O', maker: 'Ross Custom Switches', line: '3-rail track', roadbed: false, sectional: true },
    { stem: 'o-gargraves', files: ['gargrv-o.xtp'], name: 'GarGraves O', maker: 'GarGraves', line: '3-rail track', roadbed: false, sectional: false },
    { stem: 'o-marx', files: ['Marx.xtp'], name: 'Marx O', maker: 'Marx', line: 'O27 and O34 3-rail track', roadbed: false, sectional: true },
  ]),
  ...rows(O, [
    { stem: 'o-atlas-2rail', files: ['O-Atlas2Rail.xtp', 'O-Atlas2RailObsolete.xtp'], name: 'Atlas O 2-rail', maker: 'Atlas O', line: '2-rail track', roadbed: false, sectional: true, remarks: 'Atlas O 2-rail is built to 1:48.' },
    { stem: 'o-peco-bullhead', files: ['O-Peco-Bullhead.xtp'], name: 'Peco O bullhead', maker: 'Peco', line: 'O gauge bullhead code 124', roadbed: false, sectional: false },
    { stem: 'o-peco-setrack', files: ['O-Peco-Code 124 Setrack.xtp'], name: 'Peco O Setrack', maker: 'Peco', line: 'O Setrack code 124', roadbed: false, sectional: true },
    { stem: 'o-peco-flatbottom', files: ['O-Peco-Code 143 FlatBottom.xtp'], name: 'Peco O flat-bottom code 143', maker: 'Peco', line: 'O gauge flat-bottom code 143', roadbed: false, sectional: false },
    { stem: 'o-lenz', files: ['O-Lenz.xtp'], name: 'Lenz Spur 0', maker: 'Lenz', line: 'Spur 0 track', roadbed: false, sectional: true },
    { stem: 'o-ets', files: ['O-ETS.xtp'], name: 'ETS Spur 0', maker: 'ETS', line: 'Spur 0 track', roadbed: false, sectional: true },
    { stem: 'o-bassett-lowke', files: ['O-Bassett-Lowke (discontinued).xtp'], name: 'Bassett-Lowke O', maker: 'Bassett-Lowke', line: 'O gauge track', roadbed: false, sectional: true },
    { stem: 'o-lehnhardt-tram', files: ['O-Lehnhardt Tramrails.xtp'], name: 'Lehnhardt tram track O', maker: 'Lehnhardt', line: 'tram track', roadbed: false, sectional: true },
    { stem: 'o-ets-tram', files: ['O-ETS TramTrack.xtp'], name: 'ETS tram track O', maker: 'ETS', line: 'tram track', roadbed: false, sectional: true },
  ]),
  ...rows(S, [
    { stem: 's-american-flyer', files: ['S_ACG_American Flyer Track.xtp'], name: 'American Flyer S', maker: 'A. C. Gilbert (American Flyer)', line: 'American Flyer track', roadbed: false, sectional: true, trackMaterial: 'steel' },
    { stem: 's-american-flyer-pikemaster', files: ['S_ACG_Pike-Master Track.xtp'], name: 'American Flyer Pike-Master S', maker: 'A. C. Gilbert (American Flyer)', line: 'Pike-Master', roadbed: false, sectional: true },
    { stem: 's-lionel-af-fastrack', files: ['S-Lionel AF Fastrack.xtp'], name: 'Lionel American Flyer FasTrack S', maker: 'Lionel', line: 'American Flyer FasTrack', roadbed: true, sectional: true },
    { stem: 's-mth-strax', files: ['S-MTH S-Trax.xtp'], name: 'MTH S-Trax', maker: 'MTH', line: 'S-Trax', roadbed: true, sectional: true },
    { stem: 's-shelper-strax', files: ['S-SHelper S-Trax.xtp'], name: 'S Helper Service S-Trax', maker: 'S Helper Service', line: 'Showcase Line S-Trax', roadbed: true, sectional: true },
    { stem: 's-american-models', files: ['S-AmericanModel.xtp'], name: 'American Models S', maker: 'American Models', line: 'S track', roadbed: false, sectional: true },
  ]),
  ...rows(G, [
    { stem: 'g-lgb', files: ['lgb.xtp'], name: 'LGB-Gleis', maker: 'LGB', line: 'LGB-Gleis (Messing-Vollprofil, 45 mm)', roadbed: false, sectional: true },
    { stem: 'g-piko', files: ['G-Piko.xtp'], name: 'PIKO G', maker: 'PIKO', line: 'G-Gleis', roadbed: false, sectional: true },
    { stem: 'g-bachmann-brass', files: ['G-Bachmann.xtp'], makerMatch: /Brass/, name: 'Bachmann large scale brass track', maker: 'Bachmann', line: 'Large scale brass track', roadbed: false, sectional: true },
    { stem: 'g-bachmann-steel', files: ['G-Bachmann.xtp'], makerMatch: /Steel/, name: 'Bachmann large scale steel track', maker: 'Bachmann', line: 'Large scale stainless steel track', roadbed: false, sectional: true, trackMaterial: 'steel' },
    { stem: 'g-peco-g45', files: ['G-Peco G45 Track.xtp'], name: 'Peco 45 mm gauge track', maker: 'Peco', line: 'G45', roadbed: false, sectional: false },
    { stem: 'g-micro-engineering-250', files: ['G-MicroEngineering250.xtp'], name: 'Micro Engineering G code 250', maker: 'Micro Engineering', line: 'G-Trak code 250', roadbed: false, sectional: false },
    { stem: 'g-micro-engineering-332', files: ['G-MicroEngineering332.xtp'], name: 'Micro Engineering G code 332', maker: 'Micro Engineering', line: 'G-Trak code 332', roadbed: false, sectional: false },
  ]),
  ...rows(G29, [
    { stem: 'g-aristo-craft', files: ['G-aristo.xtp'], name: 'Aristo-Craft brass track', maker: 'Aristo-Craft', line: 'Brass track', roadbed: false, sectional: true },
    { stem: 'g-usa-trains', files: ['G-USA.xtp'], name: 'USA Trains G', maker: 'USA Trains', line: 'G track', roadbed: false, sectional: true },
  ]),
  ...rows(ONE, [
    { stem: '1-maerklin', files: ['1-mrkln.xtp'], name: 'Märklin Spur 1', maker: 'Märklin', line: 'Spur 1 track', roadbed: false, sectional: true },
    { stem: '1-huebner', files: ['hubner1.xtp'], name: 'Hübner Spur 1', maker: 'Hübner', line: 'Spur 1 track', roadbed: false, sectional: true },
  ]),
];
