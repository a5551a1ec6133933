/*
 * Carries out the mesh cache's texture, buffer and draw requests on whatever OpenGL context is
 * current on the calling thread. Nothing is stored between calls: each looks up the context again,
 * and without one it does nothing or returns zero, false or null. Creation calls clear old errors,
 * do their work, then check for new ones, so a failure leaves no object behind. A draw is
 * bracketed by BeginMesh and EndMesh, with DrawElements and the optional wireframe pair between
 * them.
 */
#include "views/gl/GLPixelAlignment.h"
#include "views/gl/GLMeshBackendQt.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <limits>

#include "views/gl/GLMipmaps.h"

namespace Tellurix {

namespace {

// Looked up on each call, because the current context differs between threads and can change
// between calls; callers must test for null.
QOpenGLFunctions_2_1* CurrentFunctions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context) : nullptr;
}

GLenum Target(GLMeshBackend::BufferTarget target) {
    return target == GLMeshBackend::BufferTarget::Vertices ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
}

// Drops errors left by earlier calls, so that the next check sees only its own.
void ClearErrors(QOpenGLFunctions_2_1* gl) {
    // The bound ends the loop even where glGetError keeps returning an error, as it may without a
    // usable context.
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

// 0 stands for no current context, so callers must not take it for a real limit.
int QtGLMeshBackend::MaxTextureSize() {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return 0;
    GLint size = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

bool QtGLMeshBackend::NonPowerOfTwoTextures() {
    // Core from OpenGL 2.0 on; the extension names it before.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context && (context->format().version() >= qMakePair(2, 0) ||
                       context->hasExtension("GL_ARB_texture_non_power_of_two"));
}

// The namespace is spelled out because the member of the same name would otherwise hide the free
// function.
bool QtGLMeshBackend::AutomaticMipmaps() { return Tellurix::AutomaticMipmaps(QOpenGLContext::currentContext()); }

bool QtGLMeshBackend::VertexBuffers() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context && context->hasExtension("GL_ARB_vertex_buffer_object");
}

// Returns 0 on failure, and for an empty size before any OpenGL call. On success the texture is
// left unbound, and unit 0 stays the active one. Both formats are stored as RGB, so the fourth
// byte of a BGRA texel is dropped.
unsigned QtGLMeshBackend::CreateTexture(int width, int height, TexelFormat format, const void* texels, bool mipmaps) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl || width <= 0 || height <= 0) return 0;
    ClearErrors(gl);
    gl->glActiveTexture(GL_TEXTURE0);
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Must come before the upload: automatic mipmaps are made when the base image is set, so
    // asking afterwards would leave the smaller levels missing.
    SetLinearMinification(gl, QOpenGLContext::currentContext(), mipmaps);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Both row sizes are multiples of 4, so no padding is expected: 3 texels take 12 bytes as
    // BGRA8 and 36 as floats.
    const ScopedPixelAlignment rows(gl, GL_UNPACK_ALIGNMENT, 4);   // rows of 4-byte texels and of 12-byte ones
    if (format == TexelFormat::BGRA8)
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    else
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_FLOAT, texels);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (gl->glGetError() != GL_NO_ERROR) {   // out of texture memory: no half-made texture
        gl->glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

bool QtGLMeshBackend::IsTexture(unsigned texture) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    return gl && gl->glIsTexture(texture) == GL_TRUE;
}

// The name must belong to the current context or its share group. OpenGL ignores 0, so a failed
// CreateTexture needs no special case.
void QtGLMeshBackend::DeleteTexture(unsigned texture) {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions()) {
        const GLuint name = texture;
        gl->glDeleteTextures(1, &name);
    }
}

// Makes both buffers or neither: the outputs are zeroed first and set only once both allocations
// have succeeded. On success both stay bound, so MapBuffer can follow directly; the caller unbinds
// them when the filling is done.
bool QtGLMeshBackend::CreateBuffers(uint64_t vertexBytes, uint64_t indexBytes, uint32_t& vertexBuffer,
                                    uint32_t& indexBuffer) {
    vertexBuffer = indexBuffer = 0;
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    // GLsizeiptr is signed, so a larger 64-bit count would turn negative or be cut off in the
    // casts below.
    constexpr uint64_t kMaxBytes = uint64_t(std::numeric_limits<GLsizeiptr>::max());
    if (!gl || vertexBytes > kMaxBytes || indexBytes > kMaxBytes) return false;
    ClearErrors(gl);
    GLuint names[2] = {0, 0};
    gl->glGenBuffers(2, names);
    gl->glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    // A null source only reserves the storage; its contents are undefined until the buffer is
    // filled.
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), nullptr, GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[1]);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexBytes), nullptr, GL_STATIC_DRAW);
    // Running out of memory shows up only as an OpenGL error, so the names alone do not prove that
    // the storage exists.
    if (gl->glGetError() != GL_NO_ERROR || !names[0] || !names[1]) {
        // Unbinding first leaves later pointer calls working on plain memory.
        UnbindBuffers();
        gl->glDeleteBuffers(2, names);
        return false;
    }
    vertexBuffer = names[0];
    indexBuffer = names[1];
    return true;
}

// The single-buffer form of CreateBuffers, with the same size check and clean-up. The new buffer
// stays bound to its target on success; 0 means failure.
uint32_t QtGLMeshBackend::CreateBuffer(BufferTarget target, uint64_t bytes) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl || bytes > uint64_t(std::numeric_limits<GLsizeiptr>::max())) return 0;
    ClearErrors(gl);
    GLuint name = 0;
    gl->glGenBuffers(1, &name);
    gl->glBindBuffer(Target(target), name);
    gl->glBufferData(Target(target), GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    if (gl->glGetError() != GL_NO_ERROR || !name) {
        gl->glBindBuffer(Target(target), 0);
        if (name) gl->glDeleteBuffers(1, &name);
        return 0;
    }
    return name;
}

void QtGLMeshBackend::BindBuffer(BufferTarget target, uint32_t buffer) {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions()) gl->glBindBuffer(Target(target), buffer);
}

bool QtGLMeshBackend::HasCurrentContext() { return QOpenGLContext::currentContext() != nullptr; }

// Maps whichever buffer is bound to the target, so BindBuffer or a creation call must come first.
// Vertices can be read back as well as written, while index memory must only be written. The
// result may be null, and the buffer must be unmapped before it is drawn from.
void* QtGLMeshBackend::MapBuffer(BufferTarget target) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return nullptr;
    return gl->glMapBuffer(Target(target), target == BufferTarget::Vertices ? GL_READ_WRITE : GL_WRITE_ONLY);
}

void QtGLMeshBackend::UnmapBuffer(BufferTarget target) {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions()) gl->glUnmapBuffer(Target(target));
}

void QtGLMeshBackend::UnbindBuffers() {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions()) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

// Deleting a buffer that is bound in the current context also resets that binding to 0.
void QtGLMeshBackend::DeleteBuffers(uint32_t vertexBuffer, uint32_t indexBuffer) {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions()) {
        const GLuint names[2] = {vertexBuffer, indexBuffer};   // 0 is ignored
        gl->glDeleteBuffers(2, names);
    }
}

// Sets the arrays, texture binding and material for the DrawElements calls that follow. A vertex
// is 32 bytes: position at 0, normal at 12 and texture coordinates at 24. With a vertex buffer
// bound, `vertices` is an offset into it, so null means its start. Unit 1 stays the active client
// unit until EndMesh puts unit 0 back.
void QtGLMeshBackend::BeginMesh(uint32_t vertexBuffer, uint32_t indexBuffer, const void* vertices, unsigned texture) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return;
    // Buffer 0 leaves the pointers as addresses in memory; else they are offsets.
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // The index binding is independent of the vertex one: it decides whether the `indices` given
    // to DrawElements are an offset or an address.
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    const char* base = static_cast<const char*>(vertices);
    gl->glVertexPointer(3, GL_FLOAT, 32, base);
    gl->glNormalPointer(GL_FLOAT, 32, base + 12);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_NORMAL_ARRAY);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glClientActiveTexture(GL_TEXTURE0);
    // Binds only: whether unit 0 textures is the view's lighting mode, set before the draw.
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl->glTexCoordPointer(2, GL_FLOAT, 32, base + 24);
    gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Unit 1 (the view's detail texture) takes the positions' x and y.
    gl->glClientActiveTexture(GL_TEXTURE1);
    gl->glTexCoordPointer(2, GL_FLOAT, 32, base);
    gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With colour material on, the current colour would replace the white diffuse set below.
    gl->glDisable(GL_COLOR_MATERIAL);
    const GLfloat ambient[] = {0, 0, 0, 1}, diffuse[] = {1, 1, 1, 1};
    gl->glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    gl->glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
}

// `indexCount` counts indices, not faces: two quads need 8, and the same area as four triangles
// needs 12. Indices are 32 bits wide, so an offset into a buffer advances by 4 bytes per index.
void QtGLMeshBackend::DrawElements(bool quads, uint32_t indexCount, const void* indices) {
    if (QOpenGLFunctions_2_1* gl = CurrentFunctions())
        gl->glDrawElements(quads ? GL_QUADS : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT, indices);
}

// Draws front faces as grey lines, to be called after BeginMesh and followed by EndWireframe.
void QtGLMeshBackend::BeginWireframe() {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return;
    const GLfloat diffuse[] = {0.75f, 0.75f, 0.75f, 0.75f};
    gl->glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    gl->glDisable(GL_TEXTURE_2D);
    // Two units alone lose the lines wherever a face slopes in depth by more than that per
    // pixel (most of a curved mesh); the slope factor keeps every line in front of its face.
    gl->glPolygonOffset(-1.0f, -2.0f);
    gl->glEnable(GL_POLYGON_OFFSET_LINE);
    gl->glPolygonMode(GL_FRONT, GL_LINE);
}

// Restores the fill mode and the offset switch only. The grey diffuse lasts until the next
// BeginMesh sets white, and texturing stays off until it is enabled again, as ApplyDrawState can
// do.
void QtGLMeshBackend::EndWireframe() {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return;
    gl->glPolygonMode(GL_FRONT, GL_FILL);
    gl->glDisable(GL_POLYGON_OFFSET_LINE);
}

// Sets unit 0's texturing along with the lighting switches. The colour is what unlit faces show;
// with lighting it matters only while colour material is on, where it feeds the material.
void QtGLMeshBackend::ApplyDrawState(const MeshDrawState& state) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return;
    // GL_TEXTURE_2D is switched per unit, so without this the switch could land on the detail
    // unit.
    gl->glActiveTexture(GL_TEXTURE0);
    if (state.lighting) {
        gl->glEnable(GL_LIGHTING);
        gl->glEnable(GL_LIGHT0);
    } else {
        gl->glDisable(GL_LIGHTING);
    }
    if (state.texture) gl->glEnable(GL_TEXTURE_2D);
    else gl->glDisable(GL_TEXTURE_2D);
    if (state.colourMaterial) gl->glEnable(GL_COLOR_MATERIAL);
    else gl->glDisable(GL_COLOR_MATERIAL);
    gl->glColor4fv(state.colour);
}

// Undoes the array state of BeginMesh. `buffers` tells whether buffer objects were bound; leaving
// them bound would make later pointers to memory be read as offsets.
void QtGLMeshBackend::EndMesh(bool buffers) {
    QOpenGLFunctions_2_1* gl = CurrentFunctions();
    if (!gl) return;
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glDisableClientState(GL_NORMAL_ARRAY);
    // Unit 1 goes first so that unit 0 ends up as the active client unit, which other drawing code
    // expects.
    gl->glClientActiveTexture(GL_TEXTURE1);
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glClientActiveTexture(GL_TEXTURE0);
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl->glDisable(GL_TEXTURE_2D);
    if (buffers) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

// Made on the first call. The object has no fields of its own, so threads can share it while each
// works on its own context.
QtGLMeshBackend& ViewGLMeshBackend() {
    static QtGLMeshBackend backend;
    return backend;
}

} // namespace Tellurix
