// Shared vertex stage of the terrain and the model/plant programs: passes the
// world position (view units) and the per-vertex parameter, and lights the
// vertex colour with the sun, light 0: its ambient plus its diffuse term.
#version 110
attribute vec4 param1;
varying vec3 worldpos;
varying vec4 vparam;
void main() {
    // The camera lives in the projection matrix, so the model-view matrix
    // only places models and plants in the scene, and light 0 (set with an
    // identity model-view) is in the same space.
    vec4 position = gl_ModelViewMatrix * gl_Vertex;
    worldpos = position.xyz;
    vparam = param1;
    vec3 n = gl_NormalMatrix * gl_Normal;
    float len = length(n);
    if (len > 0.0) n /= len;
    vec4 sun = gl_LightSource[0].position;
    vec3 l = sun.w == 0.0 ? sun.xyz : sun.xyz - position.xyz;
    float llen = length(l);
    float lambert = llen > 0.0 ? max(dot(n, l / llen), 0.0) : 0.0;
    vec3 light = gl_LightSource[0].ambient.rgb + gl_LightSource[0].diffuse.rgb * lambert;
    gl_FrontColor = vec4(gl_Color.rgb * light, gl_Color.a);
    gl_BackColor = gl_FrontColor;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
