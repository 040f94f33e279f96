// Writes app/tests/data/material_scheme_vectors.json: what the reference
// library computes for the tonal-spot scheme, so the C++ tests need no node.
import { register } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

register('./resolve_hook.mjs', import.meta.url);
const { Hct, SchemeTonalSpot } = await import('@material/material-color-utilities');

const here = new URL('.', import.meta.url);
const version = JSON.parse(
  readFileSync(new URL('node_modules/@material/material-color-utilities/package.json', here))).version;
const out = fileURLToPath(new URL('../../../app/tests/data/material_scheme_vectors.json', here));

const hex = (argb) => (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

// Every field of SchemeColors; each is also a getter of the reference scheme.
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'background', 'onBackground',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright', 'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
  'surfaceContainerHigh', 'surfaceContainerHighest',
  'inverseSurface', 'inverseOnSurface', 'outline', 'outlineVariant', 'shadow', 'scrim', 'surfaceTint',
  'primaryFixed', 'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant',
  'secondaryFixed', 'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiaryFixed', 'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
];
const keyColors = ['primary', 'secondary', 'tertiary', 'neutral', 'neutralVariant', 'error'];

const seeds = [
  0xFF14B8A6, // the app's brand teal
  0xFF808080, // grey: chroma near zero
  0xFFFF0000, // very saturated red
  0xFF0000FF, // saturated blue
  0xFFFFEB3B, // yellow
  0xFF6750A4, // violet
  0xFF00C853, // vivid green
  0xFFA5B4FC, // pale indigo
  0xFF000000, // black
  0xFFFFFFFF, // white
];
// Contrast levels beyond standard, for a few seeds only.
const contrastSeeds = [0xFF14B8A6, 0xFFFF0000, 0xFFFFEB3B];
const contrastLevels = [-1.0, -0.5, 0.25, 0.5, 0.75, 1.0];

const schemes = [];
const addScheme = (seed, dark, contrast) => {
  const s = new SchemeTonalSpot(Hct.fromInt(seed), dark, contrast);
  const colors = Object.fromEntries(roles.map((r) => [r, hex(s[r])]));
  const keys = Object.fromEntries(keyColors.map((k) => [k, hex(s[`${k}Palette`].keyColor.toInt())]));
  schemes.push({ seed: hex(seed), dark, contrast, colors, keyColors: keys });
};
for (const seed of seeds) for (const dark of [false, true]) addScheme(seed, dark, 0.0);
for (const seed of contrastSeeds)
  for (const contrast of contrastLevels) for (const dark of [false, true]) addScheme(seed, dark, contrast);

// CAM16/HCT of a few colours, and the solver's answer for a grid of
// requested hue/chroma/tone, much of it outside the sRGB gamut.
const hctOfArgb = [0xFF14B8A6, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF808080, 0xFF000000,
  0xFFFFFFFF, 0xFF123456, 0xFFFB7185].map((argb) => {
  const h = Hct.fromInt(argb);
  return { argb: hex(argb), hue: h.hue, chroma: h.chroma, tone: h.tone };
});
const solved = []; // [hue, chroma, tone, argb]
for (let hue = 0; hue < 360; hue += 10)
  for (const chroma of [0, 16, 48, 90, 150])
    for (const tone of [0, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 98, 99, 100])
      solved.push([hue, chroma, tone, hex(Hct.from(hue, chroma, tone).toInt())]);

// One record a line: small diffs, and still readable.
const lines = (items) => items.map((x) => `  ${JSON.stringify(x)}`).join(',\n');
const text = `{
 "generator": ${JSON.stringify(`@material/material-color-utilities ${version}`)},
 "schemes": [
${lines(schemes)}
 ],
 "hctOfArgb": [
${lines(hctOfArgb)}
 ],
 "solved": [
${lines(solved)}
 ]
}
`;
JSON.parse(text);
writeFileSync(out, text);
console.log(`wrote ${schemes.length} schemes, ${solved.length} solver cases to ${out}`);
