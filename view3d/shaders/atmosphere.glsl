#version 110
// The aerial perspective of the full render, shared by both fragment
// programs (the build puts it in front of each program's main): the haze
// and fog of the air layer between atmosfloor and atmosceiling along the
// ray from the camera, with the blue haze and the sun's glow, as the
// processor-side atmosphere works it out.
uniform vec4 skycol;
uniform vec4 convcol;
uniform vec4 lightdecay;
uniform vec4 fogcol;
uniform vec4 glowcol;
uniform vec4 cpos;
uniform vec3 sunpos;
uniform float fogging;
uniform float blueing;
uniform float bluedistance;
uniform float fogdist;
uniform float atmosceiling;
uniform float atmosfloor;
uniform float glowamount;
uniform float glowintensity;
uniform float waterglow;
uniform float infinite;
varying vec3 worldpos;
varying vec4 vparam; // param1: x is 1 on water

// Straight at the sun the glow stays finite.
const float minSunAngle = 0.001;
// Depths beyond this are opaque; the cap keeps inf / inf out of the blend.
const float maxDepth = 1.0e6;

// Length of the part of the segment a -> b inside the layer lo..hi.
float layerLength(vec3 a, vec3 b, float lo, float hi) {
    vec3 d = b - a;
    if (abs(d.y) < 1.0e-6) return (a.y >= lo && a.y <= hi) ? length(d) : 0.0;
    float t0 = clamp((lo - a.y) / d.y, 0.0, 1.0);
    float t1 = clamp((hi - a.y) / d.y, 0.0, 1.0);
    return abs(t1 - t0) * length(d);
}

vec3 atmosphere(vec3 surface) {
    vec3 ray = worldpos - cpos.xyz;
    float dist = length(ray);
    if (dist <= 0.0) return surface;
    vec3 dir = ray / dist;
    float angle = max(acos(clamp(dot(dir, sunpos), -1.0, 1.0)), minSunAngle);
    // Water glows more, as its emission says.
    float glowScale = glowamount * (1.0 + vparam.x * waterglow / 4.0);
    vec3 glow = glowcol.rgb * (1.0 - exp(-pow(0.1 / angle, 0.25))) * glowScale;

    float haze = layerLength(cpos.xyz, worldpos, atmosfloor, atmosceiling) * infinite;
    vec3 blue = vec3(0.0);
    vec3 sky = vec3(0.0);
    if (blueing > 0.0 && bluedistance > 0.0) {
        float t = min(blueing * haze / bluedistance, maxDepth);
        blue = t * lightdecay.rgb;
        sky = t * skycol.rgb;
    }
    float fog = (fogging > 0.0 && fogdist > 0.0) ? min(fogging * haze / fogdist, maxDepth) : 0.0;

    // convcol is the mean of the horizon and the sky colour.
    vec3 horizon = 2.0 * convcol.rgb - skycol.rgb;
    vec3 denominator = sky + vec3(fog);
    // A channel without air keeps its colour.
    vec3 used = step(vec3(1.0e-30), denominator);
    vec3 scatter = (sky * horizon + fog * (fogcol.rgb + glow)) / max(denominator, vec3(1.0e-30));
    vec3 factor = (1.0 - exp(-blue) * exp(-fog)) * used;
    return surface + (scatter - surface) * factor;
}

