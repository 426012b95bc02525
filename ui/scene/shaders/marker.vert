// Node markers: the edges of small cubes, one colour per run.
uniform mat4 uMvp;
in vec3 aPos;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
}
