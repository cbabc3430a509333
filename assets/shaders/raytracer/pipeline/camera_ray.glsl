// The camera ray through a position of the render target. Positions are in pixels (pixel (x, y)
// covers [x, x + 1) x [y, y + 1)); row 0 is the bottom of the picture. The CPU scales `cam_right`
// and `cam_up` by the projection plane, so only the aspect ratio is applied here.

Ray make_camera_ray(vec2 sample_pos, ivec2 size) {
    vec2 target = vec2(size);
    vec2 uv = sample_pos / target * 2.0 - 1.0;
    uv.x *= target.x / target.y;
    return Ray(cam_pos, normalize(cam_dir + uv.x * cam_right + uv.y * cam_up));
}
