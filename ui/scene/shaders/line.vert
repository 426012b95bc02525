// Lines: position and colour per vertex, unlit.
uniform mat4 uMvp;
in vec3 aPos;
in vec4 aColour;
out vec4 vColour;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    vColour = aColour;
}
