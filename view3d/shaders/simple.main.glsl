// Program 2, the 3DS models and the L-system plants: their lit colour seen
// through the atmosphere.
void main() {
    gl_FragColor = vec4(atmosphere(gl_Color.rgb), gl_Color.a);
}
