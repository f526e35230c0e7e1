// Program 1, the terrain surface and the plant billboards: texture unit 0
// modulated by the lit vertex colour, alpha included (the alpha test cuts
// the billboards out), seen through the atmosphere.
uniform sampler2D surfacetexture;

void main() {
    vec4 c = texture2D(surfacetexture, gl_TexCoord[0].st) * gl_Color;
    gl_FragColor = vec4(atmosphere(c.rgb), c.a);
}
